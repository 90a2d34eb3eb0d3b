#pragma once

#include <string>
#include <string_view>

// Checks of the TLS texts a connection carries, for the connection form before a save and
// for the transport before a request. Errors are texts without the checked material.
namespace varnel::tlstext {

// The SHA-256 fingerprint as 64 lower-case hex digits, from hex with or without colons or
// spaces between the bytes, in any case, optionally after "SHA256 Fingerprint=". Sets
// `error` and returns "" for anything else.
std::string normalizeFingerprint(std::string_view text, std::string& error);

// "" when the text holds one or more PEM certificates and nothing but whitespace around
// them, else what is wrong.
std::string checkCertificatePem(std::string_view text);

// "" when the text holds exactly one unencrypted PEM private key, else what is wrong.
std::string checkPrivateKeyPem(std::string_view text);

// "" when the key belongs to the first certificate of the chain; both must pass their
// checks above.
std::string checkKeyMatchesCertificate(std::string_view certificatePem, std::string_view keyPem);

}  // namespace varnel::tlstext
