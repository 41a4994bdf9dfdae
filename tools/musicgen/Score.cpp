#include "tools/musicgen/Score.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace musicgen {

namespace {

// Semitone of a note name with its accidentals, or -1.
int PitchClass(const std::string& text, size_t* used) {
  static const std::map<char, int> base = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  if (text.empty() || !base.count(text[0])) return -1;
  int pc = base.at(text[0]);
  size_t i = 1;
  for (; i < text.size() && (text[i] == '#' || text[i] == 'b'); ++i) pc += text[i] == '#' ? 1 : -1;
  *used = i;
  return (pc + 12) % 12;
}

bool ParseChord(const std::string& text, std::vector<int>* notes) {
  size_t used = 0;
  const int root = PitchClass(text, &used);
  if (root < 0) return false;
  static const std::map<std::string, std::vector<int>> qualities = {
      {"", {0, 4, 7}},         {"m", {0, 3, 7}},        {"maj7", {0, 4, 7, 11}}, {"m7", {0, 3, 7, 10}},
      {"7", {0, 4, 7, 10}},    {"sus2", {0, 2, 7}},     {"sus4", {0, 5, 7}},     {"add9", {0, 4, 7, 14}},
  };
  const auto q = qualities.find(text.substr(used));
  if (q == qualities.end()) return false;
  notes->clear();
  for (int interval : q->second) notes->push_back(48 + root + interval);
  return true;
}

bool ParseNotes(const std::string& text, std::vector<Note>* notes, std::string* what) {
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    const size_t colon = token.find(':');
    if (colon == std::string::npos) return *what = "note \"" + token + "\" lacks its length", false;
    char* end = nullptr;
    const std::string length = token.substr(colon + 1);
    const float beats = std::strtof(length.c_str(), &end);
    if (length.empty() || *end || !(beats > 0)) return *what = "note \"" + token + "\" has a bad length", false;
    const std::string name = token.substr(0, colon);
    if (name == "r") {
      notes->push_back({-1, beats});
      continue;
    }
    size_t used = 0;
    const int pc = PitchClass(name, &used);
    if (pc < 0 || used + 1 != name.size() || name[used] < '0' || name[used] > '8') {
      return *what = "\"" + name + "\" is not a note", false;
    }
    // Accidentals crossing the octave (Cb, B#) keep the written octave's letter.
    int octave = name[used] - '0';
    const int letterPc = PitchClass(name.substr(0, 1), &used);
    if (letterPc - pc > 6) ++octave;
    if (pc - letterPc > 6) --octave;
    notes->push_back({12 * (octave + 1) + pc, beats});
  }
  return true;
}

float Sum(const std::vector<Note>& notes) {
  float sum = 0;
  for (const Note& n : notes) sum += n.beats;
  return sum;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

bool ParseScore(const std::string& text, const std::string& file, Score* score, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  *score = Score();
  auto fail = [&](const std::string& what) {
    *error = file + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "tempo") {
      if (!(words >> score->tempo) || !(score->tempo > 0)) return fail("bad tempo");
    } else if (keyword == "meter") {
      if (!(words >> score->meter) || score->meter <= 0) return fail("bad meter");
    } else if (keyword == "bar") {
      if (score->tempo <= 0 || score->meter <= 0) return fail("a bar before the tempo and meter");
      int n = 0;
      char colon = 0;
      if (!(words >> n >> colon) || colon != ':') return fail("expected \"bar <n>: ...\"");
      if (n != static_cast<int>(score->bars.size()) + 1) return fail("bar " + std::to_string(n) + " out of order");
      std::string rest;
      std::getline(words, rest);
      const size_t p1 = rest.find('|'), p2 = p1 == std::string::npos ? p1 : rest.find('|', p1 + 1);
      if (p2 == std::string::npos) return fail("expected \"<chord> | <melody> | <bass>\"");
      Bar bar;
      const std::string chord = Trim(rest.substr(0, p1));
      if (!ParseChord(chord, &bar.chord)) return fail("\"" + chord + "\" is not a chord");
      std::string what;
      if (!ParseNotes(rest.substr(p1 + 1, p2 - p1 - 1), &bar.melody, &what)) return fail(what);
      if (!ParseNotes(rest.substr(p2 + 1), &bar.bass, &what)) return fail(what);
      if (std::fabs(Sum(bar.melody) - score->meter) > 1e-4f) return fail("the melody does not fill the bar");
      if (std::fabs(Sum(bar.bass) - score->meter) > 1e-4f) return fail("the bass does not fill the bar");
      score->bars.push_back(bar);
    } else {
      return fail("unknown line \"" + keyword + "\"");
    }
  }
  if (score->bars.empty()) return fail("no bars");
  return true;
}

}  // namespace musicgen
