-- The layer blend modes of the diffuse mix: 1 multiply, 2 overlay, 3 add, 4 colour, 5 screen.
PhotoshopMath = {}

local modes = {
  "base * blend",
  "lerp(2.0 * base * blend, 1.0 - 2.0 * (1.0 - base) * (1.0 - blend), step(0.5, base))",
  "min(base + blend, 1.0)",
  "blend * dot(base, float3(0.299, 0.587, 0.114)) / max(dot(blend, float3(0.299, 0.587, 0.114)), 0.0001)",
  "1.0 - (1.0 - base) * (1.0 - blend)",
}

-- float3 Mix(float3 base, float3 blend) for the mode (an unknown one multiplies).
function PhotoshopMath.PrintMix(mode)
  local formula = modes[mode] or modes[1]
  print("float3 Mix(float3 base, float3 blend)\n{\n  return saturate(" .. formula .. ");\n}\n")
end
