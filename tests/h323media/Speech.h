// Spoken test sentences: espeak-ng speaks them (22050 Hz), resampled here to 8000 (or 16000) Hz 16-bit;
// with quality measures for coded speech (segmental SNR, log spectral distance).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mediatest {

/// TEXT spoken by espeak-ng at RATE samples a second (8000 or 16000); empty when espeak-ng
/// fails.
inline std::vector<int16_t> SpokenSpeech(const std::string& text, const std::string& voice = "en",
                                         unsigned rateOut = 8000) {
  std::string command = "espeak-ng --stdout -v " + voice + " -s 150 '" + text + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::vector<uint8_t> wav;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) wav.insert(wav.end(), buf, buf + n);
  ::pclose(p);
  if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0) return {};
  uint32_t rate = 0;
  size_t pos = 12, dataPos = 0, dataLen = 0;
  while (pos + 8 <= wav.size()) {
    uint32_t len = wav[pos + 4] | (wav[pos + 5] << 8) | (wav[pos + 6] << 16) | (uint32_t(wav[pos + 7]) << 24);
    if (std::memcmp(&wav[pos], "fmt ", 4) == 0 && pos + 16 <= wav.size())
      rate = wav[pos + 12] | (wav[pos + 13] << 8) | (wav[pos + 14] << 16) | (uint32_t(wav[pos + 15]) << 24);
    if (std::memcmp(&wav[pos], "data", 4) == 0) {
      dataPos = pos + 8;
      // Written to a pipe, the length field may be a placeholder: take what is there.
      dataLen = wav.size() - dataPos;
      break;
    }
    pos += 8 + len;
  }
  if (rate == 0 || dataPos == 0) return {};
  std::vector<double> in(dataLen / 2);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(wav[dataPos + 2 * i] | (wav[dataPos + 2 * i + 1] << 8));
  // Windowed-sinc resampling with a cut-off a little below half the new rate.
  const double ratio = double(rate) / rateOut;
  const double cutoff = 0.475 * rateOut / rate;
  const int half = 40;
  std::vector<int16_t> out(static_cast<size_t>(in.size() / ratio));
  for (size_t k = 0; k < out.size(); ++k) {
    double centre = k * ratio;
    long c = static_cast<long>(centre);
    double s = 0;
    for (long j = c - half; j <= c + half; ++j) {
      if (j < 0 || j >= static_cast<long>(in.size())) continue;
      double x = j - centre;
      double sinc = x == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * x) / (M_PI * x);
      double w = 0.5 + 0.5 * std::cos(M_PI * x / (half + 1));
      s += in[j] * sinc * w;
    }
    out[k] = static_cast<int16_t>(std::lround(std::clamp(s, -32768.0, 32767.0)));
  }
  return out;
}

/// Segmental SNR in dB of CODED against REF (CODED delayed by LAG samples), over 20 ms
/// segments that hold speech (each segment's SNR bounded to -10..35 dB).
inline double SegmentalSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& coded, long lag = 0) {
  const size_t seg = 160;
  double sum = 0;
  int count = 0;
  for (size_t start = 0; start + seg <= ref.size(); start += seg) {
    double s = 0, e = 0;
    for (size_t i = start; i < start + seg; ++i) {
      long j = static_cast<long>(i) + lag;
      double c = j >= 0 && j < static_cast<long>(coded.size()) ? coded[j] : 0.0;
      s += double(ref[i]) * ref[i];
      e += (ref[i] - c) * (ref[i] - c);
    }
    if (s / seg < 300.0 * 300.0) continue;  // pauses
    double snr = 10 * std::log10((s + 1) / (e + 1));
    sum += std::clamp(snr, -10.0, 35.0);
    ++count;
  }
  return count ? sum / count : 0;
}

/// Mean log spectral distance in dB between REF and CODED (delayed by LAG) over 32 ms frames
/// (256-point DFT, Hann window) that hold speech, on the telephone band 125-3700 Hz, with
/// a floor 30 dB under each frame's peak.
inline double SpectralDistance(const std::vector<int16_t>& ref, const std::vector<int16_t>& coded, long lag = 0) {
  const size_t n = 256;
  double sum = 0;
  int count = 0;
  auto spectrum = [&](const std::vector<int16_t>& x, long offset, std::vector<double>& out) {
    out.assign(n / 2, 0);
    for (size_t k = 1; k < n / 2; ++k) {
      std::complex<double> acc = 0;
      for (size_t i = 0; i < n; ++i) {
        long j = offset + static_cast<long>(i);
        double v = j >= 0 && j < static_cast<long>(x.size()) ? x[j] : 0.0;
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
        acc += v * w * std::polar(1.0, -2 * M_PI * double(k * i) / n);
      }
      out[k] = 10 * std::log10(std::norm(acc) + 1e3);
    }
  };
  std::vector<double> a, b;
  for (size_t start = 0; start + n <= ref.size(); start += n) {
    double energy = 0;
    for (size_t i = start; i < start + n; ++i) energy += double(ref[i]) * ref[i];
    if (energy / n < 300.0 * 300.0) continue;
    spectrum(ref, static_cast<long>(start), a);
    spectrum(coded, static_cast<long>(start) + lag, b);
    // Bins more than 30 dB under the frame's peak count at that level (the valleys between
    // harmonics say little about what is heard).
    double peak = *std::max_element(a.begin(), a.end());
    for (auto* v : {&a, &b})
      for (double& x : *v) x = std::max(x, peak - 30.0);
    double d = 0;
    const size_t low = 4, high = 118;  // 125 Hz and 3.7 kHz at 31.25 Hz a bin
    for (size_t k = low; k <= high; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    sum += std::sqrt(d / double(high - low + 1));
    ++count;
  }
  return count ? sum / count : 0;
}

}  // namespace mediatest
