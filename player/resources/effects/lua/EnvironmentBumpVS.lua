-- Vertex shader piece of bumped environment reflection: the eye vector in world space.
require("BumpVS")
EnvironmentBumpVS = {}

function EnvironmentBumpVS.PrintOutputs()
  print("  float3 toEye : TEXCOORD6;\n")
end
