// Sound files made at run time for the sound tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundfix {

// A sine tone as interleaved 16-bit samples (every channel the same).
std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude = 0.5);

// A RIFF WAVE file of 16-bit PCM.
std::string WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels);
// Raw bytes as a file.
std::string WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Through libsndfile: format "ogg" (Vorbis), "flac", "mp3", "wav", "aiff", "opus".
// Empty string when libsndfile cannot write that format here.
std::string WriteEncoded(const std::string& path, const std::string& format, const std::vector<int16_t>& samples,
                         int rate, int channels);

// Decodes a file with libsndfile into interleaved 16-bit samples (rate and channels out).
std::vector<int16_t> Decode(const std::string& path, int* rate, int* channels);

// The frequency (Hz) with the largest magnitude in the first channel, by a plain DFT over 1 Hz
// steps between lowHz and highHz.
double PeakFrequency(const std::vector<int16_t>& samples, int rate, int channels, double lowHz, double highHz);

}  // namespace soundfix
