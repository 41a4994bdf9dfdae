#define S0 1 +
#define S1 S0 S0
#define S2 S1 S1
#define S3 S2 S2
#define S4 S3 S3
#define S5 S4 S4
#define S6 S5 S5
#define S7 S6 S6
#define S8 S7 S7
float Alpha : FirstFloat;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut Vs(float3 p : POSITION, float2 uv : TEXCOORD0) {
  VsOut o;
  o.position = float4(p, 1);
  o.uv = uv;
  return o;
}
float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return float4(Alpha, S8 0, 0, 1); }
technique main {
  pass P0 {
    VertexShader = compile vs_1_1 Vs();
    PixelShader = compile ps_2_0 Ps();
  }
}
