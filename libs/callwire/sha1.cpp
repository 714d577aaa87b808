// SHA-1 through OpenSSL's digest interface.
#include <openssl/evp.h>

#include <new>

#include "libs/callwire/crypto_api.h"
#include "libs/callwire/session_crypto.h"

namespace callwire {

Sha1Context::Sha1Context() : impl_(EVP_MD_CTX_new()) {
  if (!impl_) throw std::bad_alloc();
  sha1_init(*this);
}

Sha1Context::~Sha1Context() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(impl_)); }

// Starting a digest on a used context resets it, so one context can hash several messages in turn.
void sha1_init(Sha1Context& context) {
  if (EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context.impl()), EVP_sha1(), nullptr) != 1)
    throw std::bad_alloc();
}

void sha1_update(Sha1Context& context, const void* bytes, std::size_t n) {
  // An empty piece leaves the digest unchanged, so it is skipped and its pointer is not passed on.
  if (n) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context.impl()), bytes, n);
}

// After this the context needs sha1_init before it takes more data.
void sha1_final(Sha1Context& context, std::uint8_t digest[20]) {
  unsigned int size = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context.impl()), digest, &size);
}

}  // namespace callwire
