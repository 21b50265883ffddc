#pragma once

#include <string>

// The small HTML pages of the stand-in: the web application's pages that the program opens,
// and the sign-in pages of the QR and browser flows.
namespace WebPages
{

// A page with a heading and an HTML body (the body is inserted as it is).
std::string page(const std::string &title, const std::string &bodyHtml);

// A sign-in form that posts e-mail (or mobile number) and password back to `action`.
// `note` is shown above the form (escaped), `error` in red when not empty.
std::string signInForm(const std::string &title, const std::string &note, const std::string &action,
                       const std::string &error);

// What a person sees after confirming a sign-in.
std::string signedIn(const std::string &email);

} // namespace WebPages
