-- Pixel shader piece of tangent-space bump mapping: the world normal from the bump map.
BumpPS = {}

function BumpPS.PrintNormalFunction()
  print([[
float3 BumpNormal(float2 uv, float3 tangent, float3 binormal, float3 normal)
{
  float3 n = tex2D(Bump, uv).rgb * 2.0 - 1.0;
  return normalize(n.x * tangent + n.y * binormal + n.z * normal);
}
]])
end
