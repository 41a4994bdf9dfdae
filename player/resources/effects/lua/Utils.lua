-- Helpers shared by the meta effects. Arrays only (never pairs over string keys: the order of
-- those varies between runs).
Utils = {}

-- The texture-coordinate set a map reads, 0 or 1 (stream 0 carries two sets at most).
function Utils.Set(index)
  if index >= 1 then return 1 end
  return 0
end

-- True when any of the given tex-coord indices asks for the second set.
function Utils.NeedsSecondSet(indices)
  for i = 1, #indices do
    if Utils.Set(indices[i]) == 1 then return true end
  end
  return false
end

-- The stream-0 registers: position, normal, one or two texture-coordinate sets.
function Utils.PrintStream0(indices)
  print('<Register Number="0" Type="Float3" Semantics="Position"/>\n')
  print('<Register Number="1" Type="Float3" Semantics="Normal"/>\n')
  print('<Register Number="2" Type="Float2" Semantics="TexCoord"/>\n')
  if Utils.NeedsSecondSet(indices) then
    print('<Register Number="3" Type="Float2" Semantics="TexCoord"/>\n')
  end
end

-- The vertex inputs matching PrintStream0.
function Utils.PrintVertexInputs(indices)
  print('float3 position : POSITION, float3 normal : NORMAL, float2 t0 : TEXCOORD0')
  if Utils.NeedsSecondSet(indices) then print(', float2 t1 : TEXCOORD1') end
end

-- The second set's value in the vertex shader.
function Utils.PrintSecondSet(indices)
  if Utils.NeedsSecondSet(indices) then print('t1') else print('t0') end
end

-- "uv0" or "uv1" for a map's index.
function Utils.Uv(index)
  return 'uv' .. Utils.Set(index)
end
