#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// SHA-256 of `data`, Base64-encoded with padding.
std::string sha256_base64(std::string_view data);

// `text`'s digest as a policy source: "'sha256-" + Base64 digest + "'".
std::string script_digest_source(std::string_view text);

// The text content of every script element of an HTML document, in document order, with line
// endings normalised to "\n" as the browser's parser does before it hashes. Script elements in
// comments are skipped; an element that loads its script from a file has empty text.
std::vector<std::string> script_element_texts(std::string_view html);

// The policy sources of every script element of an HTML document, in document order.
std::vector<std::string> document_script_digests(std::string_view html);

}  // namespace korvel
