// The score text of musicgen (see score.txt for the layout) and its parser.
#pragma once

#include <string>
#include <vector>

namespace musicgen {

struct Note {
  int midi;      // -1 = rest
  float beats;
};

struct Bar {
  std::vector<int> chord;  // MIDI notes of the chord, root in octave 3
  std::vector<Note> melody, bass;
};

struct Score {
  float tempo = 0;     // beats per minute
  int meter = 0;       // beats per bar
  std::vector<Bar> bars;
  double Seconds() const { return bars.size() * meter * 60.0 / tempo; }
};

// Parses the text; on a fault returns false with "<file>:<line>: <what>" in *error.
bool ParseScore(const std::string& text, const std::string& file, Score* score, std::string* error);

}  // namespace musicgen
