/*
 * Builds a small folder tree on disk and asks scored::WebFiles for targets in it directly, with no
 * socket. The fixture makes the tree afresh before each test and removes it after, so a test may
 * rewrite files without touching the next one. Requests mostly go through Get, which insists on an
 * answer, while the tests call Answer directly where no answer is the point or the method is not
 * GET. An empty optional means the request belongs to another handler, whereas a refusal is a
 * reply with an error status.
 */
#include "web_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gzip.h"

namespace {

namespace fs = std::filesystem;

// The name is compared case-sensitively and the first match wins. A missing header gives an empty
// string, which is how the tests check that one was not sent.
std::string HeaderOf(const scored::WebReply& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

// A web root with the page's kinds of file, a secret beside it and the ways
// a folder could point out of itself.
class WebFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's trees; a
    // leftover tree under a reused id is cleared first.
    base_ = fs::temp_directory_path() / ("nibbo-web-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "root" / "sub");
    Write(base_ / "root" / "index.html", "<!doctype html><title>Nibbo</title>");
    // One repeated byte, so that gzip shrinks it far below the tenth that the compression test
    // demands.
    Write(base_ / "root" / "nibbo.wasm", std::string(20000, 'w'));
    Write(base_ / "root" / "nibbo.js", "console.log(1);");
    Write(base_ / "root" / "icon.png", "PNG");
    Write(base_ / "root" / "sub" / "index.html", "sub page");
    Write(base_ / "root" / ".hidden", "hidden");
    Write(base_ / "secret.txt", "the server's key");
    fs::create_symlink(base_ / "secret.txt", base_ / "root" / "link.txt");
    // Makes /play/up/secret.txt reach the secret without any dot-dot in the target, so checking
    // the path's text alone would not stop it.
    fs::create_directory_symlink(base_, base_ / "root" / "up");
  }
  void TearDown() override { fs::remove_all(base_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next request reads it.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  scored::WebReply Get(scored::WebFiles& web, const std::string& target,
                       const std::string& gzip = "", const std::string& etag = "") {
    std::optional<scored::WebReply> r = web.Answer("GET", target, gzip, etag);
    EXPECT_TRUE(r.has_value()) << target;
    return r.value_or(scored::WebReply{});
  }
  fs::path base_;
};

TEST_F(WebFilesTest, ServesThePageWithItsTypes) {
  scored::WebFiles web((base_ / "root").string(), "");
  struct Case {
    const char* target;
    const char* type;
    // Null where the body is not compared.
    const char* body;
  };
  for (const Case& c :
       {Case{"/play/", "text/html; charset=utf-8", "<!doctype html><title>Nibbo</title>"},
        Case{"/play/index.html?seed=3", "text/html; charset=utf-8", nullptr},
        Case{"/play/nibbo.js", "text/javascript; charset=utf-8", "console.log(1);"},
        Case{"/play/nibbo.wasm", "application/wasm", nullptr},
        Case{"/play/icon.png", "image/png", "PNG"},
        Case{"/play/sub/", "text/html; charset=utf-8", "sub page"},
        Case{"/play//sub//index.html", "text/html; charset=utf-8", "sub page"}}) {
    const scored::WebReply r = Get(web, c.target);
    EXPECT_EQ(r.status, 200u) << c.target << ": " << r.body;
    EXPECT_EQ(r.contentType, c.type) << c.target;
    if (c.body != nullptr) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
    EXPECT_EQ(r.cacheControl, "no-cache") << c.target;
    EXPECT_FALSE(HeaderOf(r, "ETag").empty()) << c.target;
  }
  // Without the trailing slash a browser would resolve the page's relative links against the
  // site's root instead of /play/.
  const scored::WebReply bare = Get(web, "/play");
  EXPECT_EQ(bare.status, 308u);
  EXPECT_EQ(HeaderOf(bare, "Location"), "/play/");
  // Not ours: the score routes go on to the service.
  EXPECT_FALSE(web.Answer("GET", "/scores.php", "", "").has_value());
  EXPECT_FALSE(web.Answer("GET", "/player/x", "", "").has_value());
  EXPECT_EQ(web.Answer("POST", "/play/index.html", "", "")->status, 405u);
  EXPECT_EQ(web.Answer("HEAD", "/play/index.html", "", "")->status, 200u);
}

TEST_F(WebFilesTest, NothingOutsideTheRootIsServed) {
  scored::WebFiles web((base_ / "root").string(), "");
  // Escapes count as what they decode to: %2e is a dot, %2f a slash, %5c a backslash, %00 a NUL,
  // and %zz is no escape at all. The last target is a real folder, refused without its trailing
  // slash although /play/sub/ serves its index.
  for (const char* target :
       {"/play/../secret.txt", "/play/%2e%2e/secret.txt", "/play/sub/../../secret.txt",
        "/play/..%2fsecret.txt", "/play/%2E%2E%2Fsecret.txt", "/play/sub%5c..%5c..%5csecret.txt",
        "/play/link.txt", "/play/up/secret.txt", "/play/.hidden", "/play/./index.html",
        "/play/index.html%00.png", "/play/%zz", "/play/nothing.js", "/play/sub"}) {
    const scored::WebReply r = Get(web, target);
    EXPECT_TRUE(r.status == 400u || r.status == 404u) << target << ": " << r.status;
    // The secret's text contains this word, so a leak shows even under an error status.
    EXPECT_EQ(r.body.find("key"), std::string::npos) << target;
  }
}

TEST_F(WebFilesTest, GzipsWhenAskedAndAnswersUnchangedCopiesWith304) {
  scored::WebFiles web((base_ / "root").string(), "");
  const scored::WebReply plain = Get(web, "/play/nibbo.wasm");
  const scored::WebReply packed = Get(web, "/play/nibbo.wasm", "deflate, gzip;q=0.8");
  EXPECT_EQ(HeaderOf(packed, "Content-Encoding"), "gzip");
  EXPECT_LT(packed.body.size(), plain.body.size() / 10);
  EXPECT_EQ(HeaderOf(plain, "Content-Encoding"), "");
  // A quality of zero means the client refuses gzip, so finding the word in the header is not
  // enough.
  EXPECT_EQ(HeaderOf(Get(web, "/play/nibbo.wasm", "gzip;q=0"), "Content-Encoding"), "");
  // A PNG is packed already.
  EXPECT_EQ(HeaderOf(Get(web, "/play/icon.png", "gzip"), "Content-Encoding"), "");
  const std::string tag = HeaderOf(plain, "ETag");
  // The tag came from the uncompressed reply, yet has to match for a client that accepts gzip.
  EXPECT_EQ(Get(web, "/play/nibbo.wasm", "gzip", tag).status, 304u);
  // Length and bytes both change, so the tag can differ even if the rewrite falls within one tick
  // of the file's timestamp. The same WebFiles object must notice it.
  Write(base_ / "root" / "nibbo.wasm", std::string(30000, 'v'));
  const scored::WebReply changed = Get(web, "/play/nibbo.wasm", "gzip", tag);
  EXPECT_EQ(changed.status, 200u);
  EXPECT_NE(HeaderOf(changed, "ETag"), tag);
}

TEST_F(WebFilesTest, WithoutARootNothingIsServedAndOnlyNamedOriginsAreAllowed) {
  scored::WebFiles none("", "");
  EXPECT_FALSE(none.Answer("GET", "/play/index.html", "", "").has_value());
  EXPECT_FALSE(none.Allows("http://127.0.0.1:8000"));
  // The space after the comma and the final slash are dropped from the entries, since a browser's
  // Origin header carries no trailing slash.
  scored::WebFiles some("", "https://games.example, http://127.0.0.1:8000/");
  EXPECT_TRUE(some.Allows("https://games.example"));
  EXPECT_TRUE(some.Allows("http://127.0.0.1:8000"));
  // Near misses: a longer host that begins with an allowed one, the wrong scheme and a
  // neighbouring port show that the whole origin is compared.
  for (const char* other : {"", "null", "https://games.example.evil", "http://games.example",
                            "https://evil.example", "http://127.0.0.1:8001"})
    EXPECT_FALSE(some.Allows(other)) << other;
  const scored::WebReply pre = scored::WebFiles::Preflight();
  EXPECT_EQ(pre.status, 204u);
  EXPECT_EQ(HeaderOf(pre, "Access-Control-Allow-Methods"), "GET, POST");
}

}  // namespace
