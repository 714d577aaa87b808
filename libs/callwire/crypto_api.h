// OpenSSL's libcrypto, opened when the session's cryptography is first used (the platform's
// lazy_library.h): a program that never opens a session starts without it and its thousands
// of relocations. Include this after the OpenSSL headers a file needs. A function the library
// starts calling goes on the list below: until it does, the library does not link.
#pragma once

#include <openssl/opensslv.h>

#include "platform/base/lazy_library.h"

namespace callwire::lazy {
#define VL3_CRYPTO_SONAME(version) "libcrypto.so." #version
#define VL3_CRYPTO_SONAME_OF(version) VL3_CRYPTO_SONAME(version)
inline constexpr const char* kCryptoFiles[] = {VL3_CRYPTO_SONAME_OF(OPENSSL_SHLIB_VERSION), nullptr};
#undef VL3_CRYPTO_SONAME_OF
#undef VL3_CRYPTO_SONAME
inline constexpr ::platform::lazy::Library kCrypto{kCryptoFiles};
}  // namespace callwire::lazy

#define BF_decrypt VL3_LAZY(::callwire::lazy::kCrypto, BF_decrypt)
#define BF_encrypt VL3_LAZY(::callwire::lazy::kCrypto, BF_encrypt)
#define BF_set_key VL3_LAZY(::callwire::lazy::kCrypto, BF_set_key)
#define BN_CTX_free VL3_LAZY(::callwire::lazy::kCrypto, BN_CTX_free)
#define BN_CTX_new VL3_LAZY(::callwire::lazy::kCrypto, BN_CTX_new)
#define BN_bn2lebinpad VL3_LAZY(::callwire::lazy::kCrypto, BN_bn2lebinpad)
#define BN_clear_free VL3_LAZY(::callwire::lazy::kCrypto, BN_clear_free)
#define BN_is_zero VL3_LAZY(::callwire::lazy::kCrypto, BN_is_zero)
#define BN_lebin2bn VL3_LAZY(::callwire::lazy::kCrypto, BN_lebin2bn)
#define BN_mod_exp_mont_consttime VL3_LAZY(::callwire::lazy::kCrypto, BN_mod_exp_mont_consttime)
#define BN_new VL3_LAZY(::callwire::lazy::kCrypto, BN_new)
#define BN_set_flags VL3_LAZY(::callwire::lazy::kCrypto, BN_set_flags)
#define EVP_DigestFinal_ex VL3_LAZY(::callwire::lazy::kCrypto, EVP_DigestFinal_ex)
#define EVP_DigestInit_ex VL3_LAZY(::callwire::lazy::kCrypto, EVP_DigestInit_ex)
#define EVP_DigestUpdate VL3_LAZY(::callwire::lazy::kCrypto, EVP_DigestUpdate)
#define EVP_MD_CTX_free VL3_LAZY(::callwire::lazy::kCrypto, EVP_MD_CTX_free)
#define EVP_MD_CTX_new VL3_LAZY(::callwire::lazy::kCrypto, EVP_MD_CTX_new)
#define EVP_sha1 VL3_LAZY(::callwire::lazy::kCrypto, EVP_sha1)
#define OPENSSL_cleanse VL3_LAZY(::callwire::lazy::kCrypto, OPENSSL_cleanse)
