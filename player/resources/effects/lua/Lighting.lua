-- Lighting code for the pixel shaders. The array forms light with up to eight active lights; the
-- single forms light with the one light of an OmniPass light pass.
require("Utils")
Lighting = {}

-- Declarations of the array-form constants (pixel shader, ArraySize 8).
function Lighting.PrintArrayConstants()
  print('<PixelShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:LightPosition"/>\n')
  print('<PixelShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:LightMaterialDiffuse"/>\n')
  print('<PixelShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:LightRange"/>\n')
  print('<PixelShaderConstant Type="Float4" Value="Variable:AmbientColor"/>\n')
end

-- float3 LightAll(float3 world, float3 normal): ambient plus every light, linear fall-off.
function Lighting.PrintArrayFunction()
  print([[
float3 LightAll(float3 world, float3 normal)
{
  float3 sum = AmbientColor.rgb;
  for (int i = 0; i < 8; i++)
  {
    float3 toLight = LightPosition[i].xyz - world;
    float distance = length(toLight);
    float range = max(LightRange[i].x, 0.0001);
    float falloff = saturate(1.0 - distance / range);
    sum += LightMaterialDiffuse[i].rgb * saturate(dot(normal, toLight / max(distance, 0.0001))) * falloff;
  }
  return sum;
}
]])
end

-- Declarations of the single-form constants of a light pass.
function Lighting.PrintSingleConstants()
  print('<PixelShaderConstant Type="Float4" Value="Variable:LightPosition"/>\n')
  print('<PixelShaderConstant Type="Float4" Value="Variable:LightMaterialDiffuse"/>\n')
  print('<PixelShaderConstant Type="Float4" Value="Variable:ShaderLightParameters"/>\n')
end

-- float3 LightOne(float3 world, float3 normal): the pass's light with its smooth fall-off.
function Lighting.PrintSingleFunction()
  print([[
float3 LightOne(float3 world, float3 normal)
{
  float3 toLight = LightPosition.xyz - world;
  float distance = length(toLight);
  float falloff = saturate(distance * ShaderLightParameters.x + 1.0);
  falloff *= falloff;
  return LightMaterialDiffuse.rgb * saturate(dot(normal, toLight / max(distance, 0.0001))) * falloff;
}
]])
end
