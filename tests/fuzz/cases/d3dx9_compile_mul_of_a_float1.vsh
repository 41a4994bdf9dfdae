float4x4 WorldViewProjection : register(c0);
float4 LightDirection : register(c41);
struct VS_OUTPUT { float4 Position : POSITION; float2 Tex : TEXCOORD0; float Light : TEXCOORD1; };
VS_OUTPUT main(float1 position : POSITION, float3 normal : NORMAL, float2 tex : TEXCOORD0) {
  VS_OUTPUT o;
  o.Position = mul(position, WorldViewProjection);
  o.Tex = tex;
#ifdef USE_LIGHT
  o.Light = saturate(dot(normal, -LightDirection$xyz));
#else
  o.Light = 1;
#endif
  return o;
}
