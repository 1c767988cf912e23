/*
 * Runs the built lemvara-cgi program once per request, with CGI variables in its environment and
 * the body as its input. The output is split at the first blank line into headers and an envelope,
 * which envelopeText decodes. post keeps any session cookie a reply sets, so later requests send
 * it back.
 */
#include "support/cgi_client.h"

#include <stdexcept>

#include "core/text.h"
#include "support/http_client.h"
#include "support/server_process.h"

namespace lemvara::testing {

CgiClient::CgiClient(std::string storage, std::vector<std::pair<std::string, std::string>> env)
    : storage_(std::move(storage)), env_(std::move(env)) {}

CgiReply CgiClient::request(const std::string& method, const std::string& query,
                            const std::string& body, std::optional<std::string> length) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"REQUEST_METHOD", method},
      {"QUERY_STRING", query},
      {"LEMVARA_STORAGE", storage_},
      {"CONTENT_LENGTH", length.value_or(std::to_string(body.size()))}};
  if (!cookie_.empty()) env.emplace_back("HTTP_COOKIE", "lemvara_session=" + cookie_);
  // The client's own variables are appended after the standard ones and the cookie.
  for (const auto& item : env_) env.push_back(item);
  ProgramResult result = runProgram(builtProgram("lemvara-cgi"), {}, env, body);
  CgiReply reply;
  reply.status = result.status;
  const std::size_t end = result.out.find("\n\n");
  if (end == std::string::npos) throw std::runtime_error("no CGI header: " + result.out);
  // Only "\n\n" ends the header, and the headers keep the final line's "\n".
  reply.headers = result.out.substr(0, end + 1);
  reply.text = envelopeText(std::string_view(result.out).substr(end + 2));
  return reply;
}

std::string CgiClient::post(const std::string& command, const std::string& body) {
  CgiReply reply = request("POST", command, body);
  if (std::optional<std::string> set = sessionCookieSet(reply.headers)) cookie_ = *set;
  return reply.text;
}

std::optional<std::string> sessionCookieSet(const std::string& headers) {
  for (const std::string& line : split(headers, "\n")) {
    const std::string prefix = "Set-Cookie: lemvara_session=";
    if (!startsWith(line, prefix)) continue;
    const std::size_t end = line.find(';', prefix.size());
    // For "Set-Cookie: lemvara_session=abc; Path=/", the prefix is 28 characters long and ';' sits
    // at 31, so the length is 3 and the result is "abc". Without ';', npos takes the rest of the
    // line. Only the first matching line counts.
    return line.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
  }
  return std::nullopt;
}

// Text without a tab is returned whole, because find yields npos.
std::string withoutToken(const std::string& text) {
  return text.substr(0, text.find('\t'));
}

}  // namespace lemvara::testing
