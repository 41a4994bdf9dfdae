#define D(x) x + x
float Alpha : FirstFloat;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut Vs(float3 p : POSITION, float2 uv : TEXCOORD0) {
  VsOut o;
  o.position = float4(p, 1);
  o.uv = uv;
  return o;
}
float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return float4(Alpha, D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(D(Alpha)))))))))))))))))))))))))))))), 0, 1); }
technique main {
  pass P0 {
    VertexShader = compile vs_1_1 Vs();
    PixelShader = compile ps_2_0 Ps();
  }
}
