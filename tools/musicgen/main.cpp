// musicgen: renders the score into "music01.ogg", a 44.1 kHz stereo Ogg Vorbis loop.
//
//   musicgen --score <score.txt> --out <folder> [--jobs N]
//
// The score is played twice and the second pass kept, so the tails of its last bars sound in its
// first ones and the loop point is seamless. Voices render as tasks on N threads (default 2) and
// are mixed in a fixed order. A bad score line gives one message naming file and line, exit
// status 1 and no output.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/musicgen/Score.h"
#include "tools/musicgen/Synth.h"

using namespace musicgen;

namespace {

constexpr int kOggSerial = 0x4C564D31;  // fixed, so the bytes repeat

std::string Encode(const Stereo& music, size_t first, size_t count) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, kSampleRate, 0.4f) != 0) return std::string();
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "TITLE", "Lumivale theme");
  vorbis_comment_add_tag(&comment, "ARTIST", "Lumivale");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, kOggSerial);

  std::string out;
  ogg_page page;
  auto writePage = [&out, &page] {
    out.append(reinterpret_cast<const char*>(page.header), page.header_len);
    out.append(reinterpret_cast<const char*>(page.body), page.body_len);
  };
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  while (ogg_stream_flush(&stream, &page)) writePage();

  const size_t chunk = 4096;
  for (size_t done = 0;; done += chunk) {
    const size_t n = done < count ? std::min(chunk, count - done) : 0;
    if (n) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      std::copy_n(music.left.begin() + first + done, n, buffer[0]);
      std::copy_n(music.right.begin() + first + done, n, buffer[1]);
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    bool end = false;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) {
          writePage();
          end = end || ogg_page_eos(&page);
        }
      }
    }
    if (n == 0 || end) break;
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scorePath, folder;
  int jobs = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--score" && i + 1 < argc) scorePath = argv[++i];
    else if (arg == "--out" && i + 1 < argc) folder = argv[++i];
    else if (arg == "--jobs" && i + 1 < argc) jobs = std::max(1, std::atoi(argv[++i]));
    else scorePath.clear(), folder.clear(), i = argc;
  }
  if (scorePath.empty() || folder.empty()) {
    std::fprintf(stderr, "usage: musicgen --score <score.txt> --out <folder> [--jobs N]\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  std::ifstream in(scorePath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "musicgen: %s: cannot be read\n", scorePath.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Score score;
  std::string error;
  if (!ParseScore(text.str(), scorePath, &score, &error)) {
    std::fprintf(stderr, "musicgen: %s\n", error.c_str());
    return 1;
  }

  const Voice voices[4] = {Voice::Pad, Voice::Arpeggio, Voice::Bell, Voice::Bass};
  std::vector<Stereo> parts(4);
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < 4;) parts[i] = RenderVoice(voices[i], score, 2, 0.0);
    });
  }
  for (std::thread& t : workers) t.join();
  Stereo mix = parts[0];
  for (int i = 1; i < 4; ++i) mix.Add(parts[i]);
  std::thread right([&mix, jobs] {
    if (jobs > 1) ReverbChannel(mix.right, true, 0.28f);
  });
  ReverbChannel(mix.left, false, 0.28f);
  right.join();
  if (jobs == 1) ReverbChannel(mix.right, true, 0.28f);

  // Keep the second pass, its peak at -2 dBFS (the encoder may overshoot a little).
  const size_t length = static_cast<size_t>(std::lround(score.Seconds() * kSampleRate));
  const size_t first = mix.left.size() - length;
  float peak = 0;
  for (size_t i = first; i < mix.left.size(); ++i) peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
  const float gain = peak > 0 ? 0.794f / peak : 1.0f;
  for (size_t i = first; i < mix.left.size(); ++i) mix.left[i] *= gain, mix.right[i] *= gain;

  const std::string bytes = Encode(mix, first, length);
  if (bytes.empty()) {
    std::fprintf(stderr, "musicgen: the Vorbis encoder refused its settings\n");
    return 1;
  }
  const std::string path = folder + "/music01.ogg", temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "musicgen: %s: cannot be written\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "musicgen: %s: cannot be written\n", path.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("musicgen: 1 file, %.1f MB, %.1f s\n", bytes.size() / 1e6, seconds);
  return 0;
}
