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

-- The constant of the material's shine: x the Fresnel power, y the reflection seen face-on, z the
-- material's reflection factor (tuned per material; stone and plaster reflect little, wet rock more).
function EnvironmentBumpPS.PrintShineConstant()
  print('<PixelShaderConstant Type="Float4" Value="Variable:Fresnel" ParamX="FresnelPow" ParamY="MinReflect" ' ..
        'ParamZ="ReflectFactor"/>\n')
end

-- float3 Shine(float3 n, float3 surface, float3 toEye): what the surface adds to its lit colour, the
-- environment and the sun's highlight reflected about the bumped normal n. The Fresnel term is taken
-- on the smooth surface normal, so that the bumps do not turn single texels into grazing mirrors.
function EnvironmentBumpPS.PrintShineFunction()
  print([[
float3 Shine(float3 n, float3 surface, float3 toEye)
{
  float facing = saturate(dot(surface, toEye));
  float fresnel = saturate(Fresnel.y + (1.0 - Fresnel.y) * pow(1.0 - facing, max(Fresnel.x, 0.0001)));
  float3 highlight = texCUBE(Specular, reflect(-toEye, n)).rgb;
  return (Reflection(n, toEye) * fresnel + highlight) * Fresnel.z;
}
]])
end
