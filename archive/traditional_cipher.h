// The traditional (PKWARE) stream cipher of zip entries.
//
//   TTraditionalKeys keys;
//   uint8_t check = DecryptHeader(keys, password, header12);  // 12th decrypted header byte
//   DecryptBuffer(keys, data, n);                              // the data that follows, in order
//
// The cipher is weak and only read here, never written: archives made by others still use it.
#pragma once

#include <cstdint>
#include <string>

struct TTraditionalKeys {
  uint32_t Key0 = 0x12345678;
  uint32_t Key1 = 0x23456789;
  uint32_t Key2 = 0x34567890;
};

constexpr int kTraditionalHeaderLength = 12;

void InitKeys(TTraditionalKeys& keys, const std::string& password);
void UpdateKeys(TTraditionalKeys& keys, uint8_t plain);
uint8_t DecryptByte(const TTraditionalKeys& keys);
// Decrypts in place, advancing the keys.
void DecryptBuffer(TTraditionalKeys& keys, uint8_t* buffer, int32_t length);
// Starts the keys from the password and decrypts a copy of the 12 header bytes; returns the
// check byte (the 12th) and leaves the keys ready for the data.
uint8_t DecryptHeader(TTraditionalKeys& keys, const std::string& password,
                      const uint8_t header[kTraditionalHeaderLength]);
