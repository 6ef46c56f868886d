// The web side of the HTTP server: the game's page under /play/ and the
// CORS answers for pages served elsewhere (web_files.h says what and why).

#include <fmt/format.h>
#include <microhttpd.h>

#include "http_server.h"
#include "web_files.h"

namespace scored {

namespace {

std::string_view Header(MHD_Connection* connection, const char* name) {
  const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

}  // namespace

std::optional<bool> HttpServer::AnswerWeb(MHD_Connection* connection, std::string_view address,
                                          std::string_view method, std::string_view target) {
  if (web_ == nullptr) return std::nullopt;
  std::optional<WebReply> reply;
  if (method == "OPTIONS" && !WebFiles::IsPagePath(target) &&
      web_->Allows(Header(connection, "Origin"))) {
    reply = WebFiles::Preflight();
  } else {
    reply = web_->Answer(method, target, Header(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING),
                         Header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH));
  }
  if (!reply) return std::nullopt;
  MHD_Response* response = MHD_create_response_from_buffer(reply->body.size(), reply->body.data(),
                                                           MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply->contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, reply->cacheControl.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : reply->headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  AddCors(connection, response);
  const bool queued = MHD_queue_response(connection, reply->status, response) == MHD_YES;
  MHD_destroy_response(response);
  log_.Line(
      fmt::format("{} {} {} {}", LogSafe(method, 16), LogSafe(target, 300), reply->status, address),
      fmt::format("{} web", reply->status));
  return queued;
}

void HttpServer::AddCors(MHD_Connection* connection, MHD_Response* response) const {
  if (web_ == nullptr) return;
  const std::string_view origin = Header(connection, "Origin");
  if (!web_->Allows(origin)) return;
  const std::string value(origin);
  MHD_add_response_header(response, "Access-Control-Allow-Origin", value.c_str());
  // Replies differ by origin once any origin is allowed, so caches keep them apart.
  MHD_add_response_header(response, "Vary", "Origin");
}

}  // namespace scored
