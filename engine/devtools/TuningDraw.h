// Drawing the on-screen tuning editor: the header line (TuningControl::Draw, declared with the
// control) and one node's lines with those of its open children.
#pragma once

#include "engine/tuning/TuningControl.h"

#include <string>

class CachedText;

// Queues the node's lines (rectangles behind them drawn at once) from `line` on; the cursor line
// sits at the style's Pos.y.
void DrawTuningNode(const TuningControl::CNode& node, CachedText& text, const TuningControl::CEditorStyle& style,
                    int line, int depth, const std::string& name, int cursorLine, bool details);
