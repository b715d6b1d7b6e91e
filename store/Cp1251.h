// Cp1251: conversion of Windows-1251 (Cyrillic) text, the code page of old stores, to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace store {

/// The Unicode code point of one Windows-1251 byte.
char32_t Cp1251ToCodePoint(unsigned char byte);

/// Converts Windows-1251 TEXT to UTF-8.
std::string Cp1251ToUtf8(std::string_view text);

}  // namespace store
