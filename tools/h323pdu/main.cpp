// h323pdu: decodes H.323 messages into readable value trees, and writes sample messages.
//
//   h323pdu decode ras|q931|h245|uuie FILE   FILE holds raw octets or hex text
//   h323pdu samples DIR                     writes one .bin file per message the stack sends
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Samples.h"
#include "h323/asn/h225.h"
#include "h323/asn/h245.h"
#include "h323/asn/h4501.h"
#include "h323/per/Codec.h"
#include "h323/per/Printer.h"
#include "h323/q931/Q931Message.h"

using namespace h323;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: h323pdu decode ras|q931|h245|uuie FILE\n"
               "       h323pdu samples DIR\n");
  return 2;
}

/// Hex text (digits with blanks, newlines and an optional 0x) to octets; false when not hex.
bool fromHex(const std::string& text, std::vector<uint8_t>& out) {
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':') continue;
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.empty() || digits.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return true;
}

bool readInput(const char* path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "h323pdu: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!fromHex(raw, out)) out.assign(raw.begin(), raw.end());
  if (out.empty()) {
    std::fprintf(stderr, "h323pdu: %s is empty\n", path);
    return false;
  }
  return true;
}

/// Says on standard error when octets follow the decoded message.
void noteTrailing(const char* what, size_t size, size_t used) {
  if (used < size) std::fprintf(stderr, "h323pdu: note: %zu octet(s) after the %s were not decoded\n", size - used, what);
}

template <class T>
bool decodeAndPrint(const std::vector<uint8_t>& data, const char* what, std::string& text) {
  T value;
  std::string err;
  size_t used = 0;
  if (!per::decode(value, data, &err, &used)) {
    std::fprintf(stderr, "h323pdu: malformed %s: %s\n", what, err.c_str());
    return false;
  }
  text += per::toText(value);
  noteTrailing(what, data.size(), used);
  return true;
}

bool printUuie(const std::vector<uint8_t>& data, std::string& text) {
  h225::H323_UserInformation ui;
  std::string err;
  size_t used = 0;
  if (!per::decode(ui, data, &err, &used)) {
    std::fprintf(stderr, "h323pdu: malformed H323-UserInformation: %s\n", err.c_str());
    return false;
  }
  text += per::toText(ui);
  noteTrailing("H323-UserInformation", data.size(), used);
  // Tunnelled H.245 messages and fast-start channels, decoded as well.
  const auto& pdu = ui.h323_uu_pdu;
  if (pdu.h245Control) {
    for (size_t i = 0; i < pdu.h245Control->size(); ++i) {
      const std::string& s = (*pdu.h245Control)[i];
      text += "h245Control[" + std::to_string(i) + "] ";
      if (!decodeAndPrint<h245::MultimediaSystemControlMessage>(std::vector<uint8_t>(s.begin(), s.end()),
                                                                "tunnelled H.245 message", text))
        return false;
    }
  }
  // H.245 a Setup carries beside its fast-start offer.
  if (const auto* setup = pdu.h323_message_body.if_setup(); setup && setup->parallelH245Control) {
    for (size_t i = 0; i < setup->parallelH245Control->size(); ++i) {
      const std::string& s = (*setup->parallelH245Control)[i];
      text += "parallelH245Control[" + std::to_string(i) + "] ";
      if (!decodeAndPrint<h245::MultimediaSystemControlMessage>(std::vector<uint8_t>(s.begin(), s.end()),
                                                                "parallel H.245 message", text))
        return false;
    }
  }
  if (pdu.h4501SupplementaryService) {
    for (size_t i = 0; i < pdu.h4501SupplementaryService->size(); ++i) {
      const std::string& s = (*pdu.h4501SupplementaryService)[i];
      text += "h4501SupplementaryService[" + std::to_string(i) + "] ";
      if (!decodeAndPrint<h4501::SupplementaryService>(std::vector<uint8_t>(s.begin(), s.end()),
                                                       "supplementary service APDU", text))
        return false;
    }
  }
  const std::vector<std::string>* fast = nullptr;
  const auto& body = pdu.h323_message_body;
  if (auto* setup = body.if_setup(); setup && setup->fastStart) fast = &*setup->fastStart;
  if (auto* conn = body.if_connect(); conn && conn->fastStart) fast = &*conn->fastStart;
  if (auto* al = body.if_alerting(); al && al->fastStart) fast = &*al->fastStart;
  if (auto* cp = body.if_callProceeding(); cp && cp->fastStart) fast = &*cp->fastStart;
  if (fast) {
    for (size_t i = 0; i < fast->size(); ++i) {
      const std::string& s = (*fast)[i];
      text += "fastStart[" + std::to_string(i) + "] ";
      if (!decodeAndPrint<h245::OpenLogicalChannel>(std::vector<uint8_t>(s.begin(), s.end()), "fast-start channel", text))
        return false;
    }
  }
  return true;
}

std::string hexText(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ' ';
    out += digits[static_cast<uint8_t>(s[i]) >> 4];
    out += digits[static_cast<uint8_t>(s[i]) & 15];
  }
  return out;
}

bool printQ931(const std::vector<uint8_t>& data, std::string& text) {
  q931::Message msg;
  std::string err;
  if (!msg.decode(data, &err)) {
    std::fprintf(stderr, "h323pdu: malformed Q.931 message: %s\n", err.c_str());
    return false;
  }
  char head[160];
  std::snprintf(head, sizeof head, "Q.931 %s (0x%02x) callReference %u flag %d\n", msg.typeName().c_str(),
                static_cast<unsigned>(msg.type()), msg.callReference(), msg.fromDestination() ? 1 : 0);
  text += head;
  for (const q931::InformationElement& e : msg.elements()) {
    char line[64];
    std::snprintf(line, sizeof line, "  IE 0x%02x", e.code);
    text += line;
    if (e.code == q931::ie::UserUser) {
      text += " User-user (" + std::to_string(e.contents.size()) + " octets)\n";
      continue;
    }
    text += " = " + hexText(e.contents) + "\n";
  }
  if (!msg.has(q931::ie::UserUser)) return true;
  if (msg.userUserProtocol() != q931::kUserUserProtocol) {
    std::fprintf(stderr, "h323pdu: User-user protocol discriminator %u is not 5\n", msg.userUserProtocol());
    return false;
  }
  auto uu = msg.userUser();
  if (!uu) {
    std::fprintf(stderr, "h323pdu: empty User-user element\n");
    return false;
  }
  return printUuie(*uu, text);
}

int decodeCommand(const std::string& kind, const char* path) {
  std::vector<uint8_t> data;
  if (!readInput(path, data)) return 1;
  std::string text;
  bool ok;
  if (kind == "ras")
    ok = decodeAndPrint<h225::RasMessage>(data, "RAS message", text);
  else if (kind == "h245")
    ok = decodeAndPrint<h245::MultimediaSystemControlMessage>(data, "H.245 message", text);
  else if (kind == "uuie")
    ok = printUuie(data, text);
  else if (kind == "q931")
    ok = printQ931(data, text);
  else
    return usage();
  std::fputs(text.c_str(), stdout);
  return ok ? 0 : 1;
}

int samplesCommand(const std::string& dir) {
  ::mkdir(dir.c_str(), 0755);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "h323pdu: %s is not a directory\n", dir.c_str());
    return 1;
  }
  int count = 0;
  for (const h323pdu::Sample& s : h323pdu::allSamples()) {
    if (s.bytes.empty()) {
      std::fprintf(stderr, "h323pdu: sample %s could not be encoded\n", s.name.c_str());
      return 1;
    }
    std::string path = dir + "/" + s.name + ".bin";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    if (!f) {
      std::fprintf(stderr, "h323pdu: cannot write %s\n", path.c_str());
      return 1;
    }
    ++count;
  }
  std::printf("%d samples written to %s\n", count, dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return decodeCommand(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "samples") == 0) return samplesCommand(argv[2]);
  return usage();
}
