#pragma once

// The value cipher: single DES (FIPS 46-3) in electronic-codebook mode over text whose
// characters stand for bytes, written as lowercase hexadecimal.
//
// Key: the low 8 bits of each of the first 8 characters of the key, U+0000 added while
// the key is shorter; further characters play no part.
// Padding: a text of length n gets 8 - (n mod 8) characters of that code (eight of code 8
// when n is a multiple of 8), so the cipher text always grows by 1 to 8 bytes; reading
// removes every trailing character with a code from 0 to 8.
//
// Every function throws ECorvaneError on failure. Each call uses its own cipher object,
// so calls may overlap.

#include <QString>

// AText's characters as bytes (low 8 bits of each); one character per output byte.
// Throws "Error: the last char is NULL char." when AText ends with U+0000.
QString DesEncryptText(const QString &AText, const QString &AKey);
// The inverse of DesEncryptText: whole 8-byte groups are decrypted (a shorter trailing
// group is ignored) and the padding removed.
QString DesDecryptText(const QString &AText, const QString &AKey);

// The cipher text of AText as lowercase hexadecimal, 16 digits per 8-byte block. The text
// is taken as UTF-8 bytes, so every character comes back; for ASCII text this is exactly
// the hexadecimal form of DesEncryptText.
QString DesEncryptHex(const QString &AText, const QString &AKey);
// The text back from DesEncryptHex's form. Digits are read in pairs (an odd last digit is
// ignored; upper and lower case accepted); anything else throws "Error: not a Hex String".
// The bytes are read as UTF-8, or as Latin-1 when they are not valid UTF-8 (values
// stored one byte per character).
QString DesDecryptHex(const QString &AText, const QString &AKey);
