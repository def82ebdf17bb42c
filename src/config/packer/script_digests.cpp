#include "config/packer/script_digests.h"

#include <openssl/evp.h>

#include <cctype>

namespace korvel {
namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// A tag name ends at white space, "/" or ">" (or the end of the text).
bool ends_tag_name(std::string_view text, std::size_t at) {
  if (at >= text.size()) {
    return true;
  }
  char c = text[at];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

// Where a start tag that begins at `at` ends (the index just past its ">"), quoted attribute
// values skipped; npos when it never ends.
std::size_t end_of_start_tag(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    char c = html[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The start of the "</script" end tag at or after `from`; the end of the text when there is none,
// as a browser then takes the rest of the document as script text.
std::size_t find_script_end(std::string_view html, std::size_t from) {
  for (std::size_t i = html.find('<', from); i != std::string_view::npos;
       i = html.find('<', i + 1)) {
    if (starts_with_nocase(html, i, "</script") && ends_tag_name(html, i + 8)) {
      return i;
    }
  }
  return html.size();
}

std::string normalise_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string sha256_base64(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(data.data(), data.size(), digest, &digest_size, EVP_sha256(), nullptr);
  // Base64 of n bytes takes 4 * ceil(n / 3) characters; EVP_EncodeBlock adds a terminator.
  std::string encoded(4 * ((digest_size + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                               static_cast<int>(digest_size));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

std::string script_digest_source(std::string_view text) {
  return "'sha256-" + sha256_base64(text) + "'";
}

std::vector<std::string> script_element_texts(std::string_view html) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.compare(at, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) {
        break;
      }
      at = end + 3;
    } else if (starts_with_nocase(html, at, "<script") && ends_tag_name(html, at + 7)) {
      std::size_t content = end_of_start_tag(html, at + 7);
      if (content == std::string_view::npos) {
        break;
      }
      std::size_t end = find_script_end(html, content);
      texts.push_back(normalise_line_endings(html.substr(content, end - content)));
      at = end;
    } else {
      ++at;
    }
  }
  return texts;
}

std::vector<std::string> document_script_digests(std::string_view html) {
  std::vector<std::string> digests;
  for (const auto& text : script_element_texts(html)) {
    digests.push_back(script_digest_source(text));
  }
  return digests;
}

}  // namespace korvel
