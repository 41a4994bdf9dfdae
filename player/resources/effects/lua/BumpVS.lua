-- Vertex shader pieces of tangent-space bump mapping: stream 1 carries Tangent and Binormal.
require("Utils")
BumpVS = {}

function BumpVS.PrintStream1()
  print('<Stream>\n')
  print('<Register Number="0" Type="Float4" Semantics="Tangent"/>\n')
  print('<Register Number="1" Type="Float4" Semantics="Binormal"/>\n')
  print('</Stream>\n')
end

function BumpVS.PrintInputs()
  print(', float4 tangent : TANGENT, float4 binormal : BINORMAL')
end
