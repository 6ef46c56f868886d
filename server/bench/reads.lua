-- The two listings, taken in turn.
local paths = {}

function init(args)
  paths = { "/nibbo/topscores.php", "/lb/" .. args[1] .. "/pipe/" }
end

local n = 0
function request()
  n = n + 1
  return wrk.format("GET", paths[n % 2 + 1])
end
