#include "platform/audio/AudioBackend.h"

#include <cctype>

#include "platform/audio/AlsaBackend.h"

namespace qaudio {
namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool PcmFormat::IsValid() const {
  if (channels < 1 || channels > 8) return false;
  if (rate < 1000 || rate > 384000) return false;
  if (encoding == SampleEncoding::Float) return bits == 32;
  return encoding == SampleEncoding::Pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

AudioBackend& SystemAudio() {
  static AlsaBackend backend;
  return backend;
}

std::vector<DeviceInfo> ListDevices(Direction dir) { return SystemAudio().Devices(dir); }

std::string DefaultDeviceName(Direction dir) {
  for (const auto& device : ListDevices(dir))
    if (device.id == kDefaultDevice) return device.name;
  return {};
}

bool FindNamedDevice(Direction dir, const std::string& name, DeviceInfo& found) {
  if (name.empty()) return false;
  auto devices = ListDevices(dir);
  for (const auto& device : devices) {
    if (device.id != kDefaultDevice && SameTextIgnoringCase(device.name, name)) {
      found = device;
      return true;
    }
  }
  for (const auto& device : devices) {
    if (device.id != kDefaultDevice && device.pcm == name) {
      found = device;
      return true;
    }
  }
  return false;
}

DeviceInfo ResolveDevice(Direction dir, const std::string& name) {
  DeviceInfo device;
  if (FindNamedDevice(dir, name, device)) return device;
  device = DeviceInfo{};
  device.id = kDefaultDevice;
  device.pcm = "default";
  for (const auto& listed : ListDevices(dir))
    if (listed.id == kDefaultDevice) device.name = listed.name;
  if (device.name.empty()) device.name = "Default Audio Device";
  return device;
}

}  // namespace qaudio
