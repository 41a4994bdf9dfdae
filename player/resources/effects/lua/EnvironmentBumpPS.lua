-- Pixel shader piece of bumped environment reflection: a cube or a 2D environment, chosen by the
-- effect's Match on "EnvironmentType" (3 cube, 2 flat).
EnvironmentBumpPS = {}

-- float3 Reflection(float3 n, float3 toEye) for the environment type.
function EnvironmentBumpPS.PrintReflection(cube)
  if cube then
    print("float3 Reflection(float3 n, float3 toEye)\n{\n  return texCUBE(Environment, reflect(-toEye, n)).rgb;\n}\n")
  else
    print("float3 Reflection(float3 n, float3 toEye)\n{\n  float3 r = reflect(-toEye, n);\n" ..
          "  return tex2D(Environment, r.xy * 0.5 + 0.5).rgb;\n}\n")
  end
end
