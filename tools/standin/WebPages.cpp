/*
 * Builds the small HTML pages of the browser sign-in flow. page supplies the shared frame and
 * style, and every caller-supplied text passes through htmlEscape before it enters the markup.
 */
#include "WebPages.h"

#include "HttpUtil.h"

namespace WebPages
{

using HttpUtil::htmlEscape;

std::string page(const std::string &title, const std::string &bodyHtml)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title>\n<style>body{font-family:sans-serif;margin:3em auto;max-width:36em;color:#222}"
           "label{display:block;margin:.6em 0}input{padding:.3em;width:100%}"
           "button{margin-top:1em;padding:.5em 2em}.error{color:#b00}</style></head>\n<body><h1>" +
           htmlEscape(title) + "</h1>\n" + bodyHtml +
           "\n<p><small>Brevin stand-in service</small></p></body></html>\n";
}

std::string signInForm(const std::string &title, const std::string &note, const std::string &action,
                       const std::string &error)
{
    std::string body = "<p>" + htmlEscape(note) + "</p>\n";
    // The error paragraph appears only for a non-empty error and is styled red by the .error rule
    // of page.
    if (!error.empty())
        body += "<p class=\"error\">" + htmlEscape(error) + "</p>\n";
    // The form posts the fields "email" and "password" to action; as its label says, the e-mail
    // field also takes a mobile number.
    body += "<form method=\"post\" action=\"" + htmlEscape(action) +
            "\">\n<label>E-mail or mobile number <input name=\"email\" "
            "autocomplete=\"username\"></label>\n"
            "<label>Password <input name=\"password\" type=\"password\" "
            "autocomplete=\"current-password\"></label>\n"
            "<button type=\"submit\" id=\"confirm\">Sign in</button>\n</form>";
    return page(title, body);
}

std::string signedIn(const std::string &email)
{
    return page("Signed in", "<p>You are signed in as " + htmlEscape(email) +
                                 ". You may close this page and go back to the plug-in.</p>");
}

} // namespace WebPages
