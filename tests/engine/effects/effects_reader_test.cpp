// The effect file reader: states and their values, stages, constants and registers, shader
// elements, declarations, the HLSL headers, compiler error lines, and refused texts.
#include "effects_test_util.h"

#include "engine/core/XmlTextCheck.h"
#include "engine/effects/EffectXmlReader.h"

namespace {
using effectstest::EffectsTest;

class ReaderTest : public EffectsTest {
protected:
  // Reads one pass's body; returns the messages.
  std::vector<std::string> ReadPass(const std::string& body, Effect& effect) {
    const std::string text = "<effect><Name>E</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></effect>";
    EffectXmlReader reader;
    reader.Read(text.data(), text.size(), &effect);
    return reader.GetMessages();
  }
  const EffectPass& OnlyPass(const Effect& e) { return e.m_Techniques.at(0).GetPass(0); }
};

TEST_F(ReaderTest, StateValues) {
  struct Case {
    const char* element;
    const char* state;
    const char* value;
    DWORD number;
    DWORD expected;
  } cases[] = {
      {"RenderState", "ZWriteEnable", "False", 14, 0},
      {"RenderState", "ZWRITEENABLE", "FALSE", 14, 0},
      {"RenderState", "zwriteenable", "false", 14, 0},
      {"RenderState", "AlphaRef", "100", 24, 100},
      {"RenderState", "AlphaRef", "0x64", 24, 100},
      {"RenderState", "AlphaRef", "0144", 24, 100},
      {"RenderState", "AlphaRef", "100abc", 24, 100},
      {"RenderState", "TextureFactor", "0xFF808080", 60, 0xFF808080},
      {"RenderState", "DepthBias", "-0.0001", 195, 0xB8D1B717},
      {"RenderState", "PointSizeMin", "1", 155, 0x3F800000},
      {"RenderState", "SrcBlend", "InvSrcAlpha", 19, 6},
  };
  for (const Case& c : cases) {
    Effect e;
    const auto messages =
        ReadPass(std::string("<") + c.element + " State=\"" + c.state + "\" Value=\"" + c.value + "\"/>", e);
    EXPECT_TRUE(messages.empty()) << c.state << " " << c.value;
    const auto& states = OnlyPass(e).GetRenderStates();
    ASSERT_EQ(states.size(), 1u) << c.state;
    EXPECT_EQ(DWORD(states[0].state), c.number);
    EXPECT_EQ(states[0].variable->m_dwValue, c.expected) << c.state << " " << c.value;
  }
  struct StageCase {
    const char* state;
    const char* value;
    DWORD expected;
  } stages[] = {{"TexCoordIndex", "CameraSpaceReflectionVector", 0x30000},
                {"TexCoordIndex", "1", 1},
                {"TextureTransformFlags", "Count2|Projected", 258},
                {"ColorOp", "Modulate", 4}};
  for (const StageCase& c : stages) {
    Effect e;
    ReadPass(std::string("<Stage><TextureStageState State=\"") + c.state + "\" Value=\"" + c.value + "\"/></Stage>", e);
    ASSERT_EQ(OnlyPass(e).GetTextureStageStates().size(), 1u) << c.state;
    EXPECT_EQ(OnlyPass(e).GetTextureStageStates()[0].variable->m_dwValue, c.expected) << c.value;
  }
}

TEST_F(ReaderTest, MessagesAreExact) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"<RenderState State=\"Nope\" Value=\"1\"/>", "Error: Find: Nope; expected: ALPHABLENDENABLE, ALPHAFUNC,"},
      {"<Stage><TextureStageState State=\"ColorOp\" Value=\"Mul\"/></Stage>",
       "Error: Find: Mul; expected: ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH, BLENDCURRENTALPHA,"},
      {"<Stage><SamplerState State=\"MipMapLodBias\" Value=\"x\"/></Stage>", "Error: Find: x; expected: float number."},
      {"<RenderState State=\"ZEnable\"/>", "Error: Find: ; expected: FALSE, TRUE, USEW."},
      {"<Transform State=\"World\" Value=\"Variable:W\"/>", "Error: Find World; Expected: PROJECTION, TEXTURE0,"},
      {"<Transform State=\"View\" Value=\"1\"/>", "Transformation value must be variable\n"},
      {"<Stage><Texture Value=\"Diffuse\"/></Stage>", "Warning: Texture value is not a variable(\"Diffuse\")."},
      {"<PixelShaderConstant Type=\"Float3\" Value=\"(1, 2, 3, 4)\"/>",
       "Error in PixelShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
       "\"MatrixArray4x3\" or \"Float4Array\"\n"},
      {"<VertexShaderConstant Type=\"Float4\" Register=\"x\" Value=\"Variable:V\"/>",
       "Error in VertexShaderConstant->Register: Find x; Expected Integer\n"},
      {"<VertexShaderConstant Type=\"Float4\" Value=\"(1 , 2, 3, 4)\"/>",
       "Error in VertexShaderConstant->Value: Find (1 , 2, 3, 4); Expected variable or vector\n"},
      {"<PixelShader Link=\"Nothing\"/>", "Can't find link to pixel shader Nothing\n"},
      {"<PixelShader><Match Value=\"Pow\" Equal=\"1\"/></PixelShader>", "Expected variable in 'Value' attribute\n"},
      {"<PixelShader><Match Value=\"Variable:Pow\"/></PixelShader>", "Expected integer in 'Equal' attribute\n"},
      {"<Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
       "<Stage><TextureStageState State=\"ColorOp\" Value=\"Disable\"/></Stage>",
       "Error: Stage 8; expected: at most 8 stages."},
  };
  for (const Case& c : cases) {
    Effect e;
    const auto messages = ReadPass(c.body, e);
    ASSERT_EQ(messages.size(), 1u) << c.body;
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
    // The element contributes nothing, the pass is still added.
    ASSERT_EQ(e.m_Techniques.size(), 1u);
    EXPECT_TRUE(OnlyPass(e).GetTextureStageStates().empty()) << c.body;
  }
}

TEST_F(ReaderTest, ConstantRegistersAndTuningNames) {
  Effect e;
  const auto messages = ReadPass(
      "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WVP\"/>"
      "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"4\" Value=\"Variable:Lights\"/>"
      "<VertexShaderConstant Type=\"Float4\" Value=\"(1, 4000, 0.001, 0)\"/>"
      "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"183\" Value=\"Variable:BoneMatrices\"/>"
      "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:After\"/>"
      "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Params\" ParamX=\"Threshold\" ParamY=\"Range\" "
      "ParamZ=\"Strength\"/>",
      e);
  EXPECT_TRUE(messages.empty());
  const auto& constants = OnlyPass(e).GetVertexShaderConstants();
  ASSERT_EQ(constants.size(), 5u);
  const UINT registers[] = {0, 4, 8, 9, 558};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(constants[i].reg, registers[i]);
  Technique& t = e.m_Techniques[0];
  EXPECT_EQ(t.GetVariable("BoneMatrices")->m_nCapacity, 549u);
  EXPECT_EQ(t.GetVariable("BoneMatrices")->m_Type, TVVectorArray);
  const VariableEntry& params = t.GetVariableTable().at("Params");
  EXPECT_EQ(params.tuningNames[0], "Threshold");
  EXPECT_EQ(params.tuningNames[2], "Strength");
  EXPECT_EQ(params.tuningNames[3], "");
}

TEST_F(ReaderTest, DisabledTechniquesPassesAndStages) {
  const std::string text =
      "<Effect><Name>E</Name>"
      "<Technique><Name>Off</Name><Pass/><Disabled/></Technique>"
      "<Technique><Name>On</Name><Pass><Disabled/></Pass>"
      "<Pass><Stage><Texture Value=\"Variable:Diffuse\"/><Disabled/>"
      "<SamplerState State=\"AddressU\" Value=\"Clamp\"/></Stage></Pass></Technique></Effect>";
  Effect e;
  EffectXmlReader reader;
  ASSERT_TRUE(reader.Read(text.data(), text.size(), &e));
  ASSERT_EQ(e.m_Techniques.size(), 1u);
  EXPECT_EQ(e.m_Techniques[0].GetName(), "On");
  ASSERT_EQ(e.m_Techniques[0].GetPassCount(), 1);
  EXPECT_EQ(e.m_Techniques[0].GetPass(0).GetTextures().size(), 1u);
  EXPECT_TRUE(e.m_Techniques[0].GetPass(0).GetSamplerStates().empty());
}

TEST_F(ReaderTest, ShadersHeadersAndErrors) {
  // Line 12 of the compiled text is the faulty one: 4 header lines and the code's eighth line.
  const std::string code = "float4 main(float2 t : TEXCOORD0) : COLOR0\n{\n  float4 c = tex2D(Diffuse, t);\n"
                           "  c *= Params;\n\n\n\n  return undefined_name;\n}\n";
  const std::string body =
      "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
      "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Params\"/>"
      "<PixelShader><Code Type=\"HLSL\" Profile=\"ps_2_0\"><![CDATA[" + code + "]]></Code></PixelShader>";
  Effect e;
  const auto messages = ReadPass(body, e);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Error in pixel shader: \n", 0), 0u);
  EXPECT_NE(messages[0].find("(12,"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("\n  return undefined_name;\n"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(" ^\n"), std::string::npos);
  EXPECT_TRUE(OnlyPass(e).GetPixelShaders().empty());

  // A line number past the text gets no source or caret line.
  EXPECT_EQ(FormatShaderErrors("a\nb", "memory(9,2): error: x"), "memory(9,2): error: x\n");
  EXPECT_EQ(FormatShaderErrors("a\nbc", "memory(2,1): error: x\r\nno line"), "memory(2,1): error: x\nbc\n ^\n");
}

TEST_F(ReaderTest, DeclarationsLinksAndMatches) {
  const std::string vs = "<Code Type=\"hlsl\" Profile=\"vs_2_0\"><![CDATA[float4 main(float3 p : POSITION) : POSITION "
                         "{ return float4(p, 1); }]]></Code>";
  const std::string ps = "<Code Type=\"hlsl\"><![CDATA[float4 main() : COLOR0 { return 1; }]]></Code>";
  std::string text = "<Effect><Name>E</Name><Technique><Pass><VertexShader Name=\"BumpVS\"><Declaration>"
                     "<Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
                     "<Register Number=\"1\" Type=\"Float3\" Semantics=\"Normal\"/>"
                     "<Register Number=\"2\" Type=\"Float2\" Semantics=\"TexCoord\"/></Stream>"
                     "<Stream><Register Number=\"3\" Type=\"Float4\" Semantics=\"Tangent\"/></Stream>"
                     "</Declaration>" + vs + "</VertexShader>";
  for (int i = 3; i <= 10; ++i)
    text += "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"" + std::to_string(i) + "\"" +
            (i == 3 ? " Default=\"3\"" : "") + "/>" + ps + "</PixelShader>";
  text += "</Pass><Pass><VertexShader Link=\"BumpVS\"/></Pass></Technique></Effect>";
  Effect e;
  EffectXmlReader reader;
  ASSERT_TRUE(reader.Read(text.data(), text.size(), &e));
  EXPECT_TRUE(reader.GetMessages().empty()) << reader.GetMessages()[0];
  ASSERT_EQ(e.m_Techniques.size(), 1u);
  Technique& t = e.m_Techniques[0];
  const EffectPass& first = t.GetPass(0);
  ASSERT_EQ(first.GetPixelShaders().size(), 8u);
  EXPECT_EQ(first.GetPixelShaders()[7].selectorValue, 10u);
  EXPECT_EQ(t.GetVariable("SpecularPow")->m_Type, TVDWORD);
  EXPECT_EQ(t.GetVariable("SpecularPow")->m_dwValue, 3u);
  EXPECT_TRUE(first.GetStreamUsage(EffectPass::SU_Tangent));
  const EffectPass& second = t.GetPass(1);
  ASSERT_EQ(second.GetVertexShaders().size(), 1u);
  EXPECT_EQ(second.GetVertexShaders()[0].shader, first.GetVertexShaders()[0].shader);
  EXPECT_EQ(second.GetFlags(), first.GetFlags());
}

// A vertex declaration the device refuses (or "creates" as null) drops the technique; its messages stay.
TEST_F(ReaderTest, DeclarationFailureDropsTheTechnique) {
  const std::string text =
      "<Effect><Name>E</Name><Technique><Pass><RenderState State=\"Bad\" Value=\"1\"/></Pass>"
      "<Pass><VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
      "</Stream></Declaration><Code Type=\"hlsl\"><![CDATA[float4 main(float3 p : POSITION) : POSITION "
      "{ return float4(p, 1); }]]></Code></VertexShader></Pass></Technique>"
      "<Technique><Name>Kept</Name><Pass/></Technique></Effect>";
  for (HRESULT scripted : {D3DERR_INVALIDCALL, S_OK}) {
    if (scripted == S_OK)
      Recorder().Fail("CreateVertexDeclaration", S_OK);  // success without an object
    else
      Recorder().Fail("CreateVertexDeclaration", scripted);
    Effect e;
    EffectXmlReader reader;
    ASSERT_TRUE(reader.Read(text.data(), text.size(), &e));
    ASSERT_EQ(e.m_Techniques.size(), 1u);
    EXPECT_EQ(e.m_Techniques[0].GetName(), "Kept");
    ASSERT_EQ(reader.GetMessages().size(), 2u);
    EXPECT_EQ(reader.GetMessages()[1],
              std::string("Effect E: Failed to create vertex declaration: ") +
                  (scripted == S_OK ? "E_FAIL" : "D3DERR_INVALIDCALL") + "\n");
  }
}

TEST_F(ReaderTest, RefusedTexts) {
  struct Case {
    std::string text;
    const char* parseError;
  } cases[] = {
      {"not xml at all", ""},
      {"<Other/>", ""},
      {[] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "<a>";
         return s;
       }(),
       "nested deeper than 256 elements"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Effect><N\xC3\x28/></Effect>", "not well-formed UTF-8"},
  };
  for (const Case& c : cases) {
    Effect e;
    EffectXmlReader reader;
    EXPECT_FALSE(reader.Read(c.text.data(), c.text.size(), &e));
    EXPECT_TRUE(reader.GetMessages().empty());
    if (*c.parseError) {
      EXPECT_EQ(reader.GetParseError(), c.parseError);
    }
    EXPECT_TRUE(e.m_Techniques.empty());
  }
  // A legacy code page is not checked as UTF-8.
  const std::string legacy = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Effect><Name>\xC0\xC1</Name></Effect>";
  Effect e;
  EffectXmlReader reader;
  EXPECT_TRUE(reader.Read(legacy.data(), legacy.size(), &e));
  EXPECT_EQ(e.m_Name, "\xC0\xC1");
}
}  // namespace
