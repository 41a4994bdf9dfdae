#define T0 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz
#define T1 T0 T0 T0
#define T2 T1 T1 T1
#define T3 T2 T2 T2
#define T4 T3 T3 T3
#define T5 T4 T4 T4
#define T6 T5 T5 T5
#define T7 T6 T6 T6
#define T8 T7 T7 T7
#define T9 T8 T8 T8
#define T10 T9 T9 T9
#define T11 T10 T10 T10
#define T12 T11 T11 T11
#define T13 T12 T12 T12
#define T14 T13 T13 T13
#define T15 T14 T14 T14
#define T16 T15 T15 T15
#define T17 T16 T16 T16
#define T18 T17 T17 T17
#define T19 T18 T18 T18
#define T20 T19 T19 T19
float Alpha : FirstFloat;
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut Vs(float3 p : POSITION, float2 uv : TEXCOORD0) {
  VsOut o;
  o.position = float4(p, 1);
  o.uv = uv;
  return o;
}
float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return float4(Alpha, T20, 0, 1); }
technique main {
  pass P0 {
    VertexShader = compile vs_1_1 Vs();
    PixelShader = compile ps_2_0 Ps();
  }
}
