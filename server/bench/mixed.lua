-- Four reads (the two listings in turn) to one signed submission, the
-- submissions taken from a file of ready-signed paths (one a line).
local reads = {}
local adds = {}

function init(args)
  reads = { "/nibbo/topscores.php", "/lb/" .. args[1] .. "/pipe/" }
  for line in io.lines(args[2]) do
    adds[#adds + 1] = line
  end
end

local n = 0
function request()
  n = n + 1
  if n % 5 == 0 then
    return wrk.format("GET", adds[(n / 5) % #adds + 1])
  end
  return wrk.format("GET", reads[n % 2 + 1])
end
