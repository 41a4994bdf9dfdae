float4x4 WorldViewProjection : register(c0);
float4 LightDirec_OUTPUTion, WorldViewProjection);
  o.Tex = tex;
#ifdef USE_LIGHT
  o.Light = saturate(dot(normal, -LightTirection(dot(normal, -LightTirection.xyz));
#else
  o.M§ãçñá®êçLight = 1;
#endif
  return o;
}
