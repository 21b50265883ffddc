#!/usr/bin/env python3
"""Writes BrevinDeployment.cpp, the deployment a build carries (see src/Model/BrevinDeployment.h).

    BrevinDeployment.py --out FILE.cpp [--deployment FILE]

The deployment file has the form and the keys of the user's "service.property" (key=value
lines; empty lines and lines starting with ";" or "#" are skipped; an empty value counts as
not given; a later line wins over an earlier one of the same key), plus "name", the label
--version shows. Without --deployment (or with an empty one) the build carries none.

The signing secret never appears as text in the output: it is written as the scrambled table
that BuildSignatureSecret in src/Corvane/Http/Signature.cpp turns back into the secret. A file
that cannot be built in (an unknown key, a line without "=", an address without http:// or
https://, a secret that is not 40 printable ASCII characters without upper-case letters)
fails with a message naming the file and the line. The output is only rewritten when it
changes, so an unchanged deployment recompiles nothing.
"""

import argparse
import os
import sys

# The keys of TBrevinServiceConfig (src/Model/BrevinServiceConfig.cpp, KeyFields), in the same
# order; True marks an origin (scheme, host, optional port; a trailing "/" is dropped).
SERVICE_KEYS = {
    "api": True,
    "sign.secret": False,
    "cn.api": True,
    "cn.web": True,
    "cn.site": True,
    "cn.account": True,
    "cn.help": True,
    "cn.mail": False,
    "intl.api": True,
    "intl.web": True,
    "intl.site": True,
    "intl.account": True,
    "intl.help": True,
    "intl.mail": False,
    "lark.origin": True,
    "lark.appid": False,
}
SECRET_LENGTH = 40
NO_DEPLOYMENT = "local stand-in"


class DeploymentError(Exception):
    pass


def read_deployment(path):
    """The pairs of the file in file order (a repeated key keeps its first place, last value)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise DeploymentError(f"cannot read the deployment file {path}: {e.strerror}")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise DeploymentError(f"{path}: not UTF-8 text")
    pairs = {}
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if not stripped or stripped[0] in ";#":
            continue
        if "=" not in stripped:
            raise DeploymentError(f"{path}:{number}: no key=value: {stripped}")
        key, value = (part.strip() for part in stripped.split("=", 1))
        if key != "name" and key not in SERVICE_KEYS:
            raise DeploymentError(f"{path}:{number}: unknown key \"{key}\" (known: name, "
                                  + ", ".join(SERVICE_KEYS) + ")")
        if not value:
            continue
        if SERVICE_KEYS.get(key):
            if not value.startswith(("http://", "https://")):
                raise DeploymentError(f"{path}:{number}: {key} must be an http:// or https:// "
                                      "address")
            value = value.rstrip("/")
        if key == "sign.secret":
            check_secret(value, f"{path}:{number}")
        pairs[key] = value
    return pairs


def check_secret(secret, where):
    # Never echo the secret itself.
    if len(secret) != SECRET_LENGTH:
        raise DeploymentError(f"{where}: sign.secret must have {SECRET_LENGTH} characters, "
                              f"not {len(secret)}")
    if any(not (0x21 <= ord(c) <= 0x7E) for c in secret):
        raise DeploymentError(f"{where}: sign.secret must be printable ASCII without spaces")
    if any("A" <= c <= "Z" for c in secret):
        raise DeploymentError(f"{where}: sign.secret cannot hold upper-case letters (the "
                              "built-in table gives them back in lower case)")


def scramble(secret):
    """The inverse of BuildSignatureSecret: the reversed codes, position i raised by i/4 + 1."""
    n = len(secret)
    return [ord(secret[n - 1 - i]) + i // 4 + 1 for i in range(n)]


def literal(text):
    """A narrow C++ literal for QStringLiteral (which makes it a UTF-16 one): printable ASCII as
    it is, quotes, backslashes and controls escaped, the rest as universal character names."""
    out = []
    for c in text:
        code = ord(c)
        if c in "\\\"?":
            out.append("\\" + c)
        elif code < 0x20 or 0x7F <= code < 0xA0:
            out.append(f"\\{code:03o}")
        elif code >= 0xA0:
            out.append(f"\\u{code:04x}" if code <= 0xFFFF else f"\\U{code:08x}")
        else:
            out.append(c)
    return "QStringLiteral(\"" + "".join(out) + "\")"


def deployment_name(pairs, path):
    for key in ("name", "api", "cn.api", "intl.api"):
        if pairs.get(key):
            return pairs[key]
    return os.path.basename(path)


def generate(path):
    pairs = read_deployment(path) if path else None
    lines = ["// Generated by cmake/BrevinDeployment.py: the deployment this build carries.",
             "// Do not edit; see src/Model/BrevinDeployment.h.", "",
             "#include \"Model/BrevinDeployment.h\"", ""]
    name = NO_DEPLOYMENT if pairs is None else deployment_name(pairs, path)
    values = [(k, v) for k, v in (pairs or {}).items() if k not in ("name", "sign.secret")]
    secret = (pairs or {}).get("sign.secret")
    if secret:
        codes = ", ".join(str(c) for c in scramble(secret))
        lines += ["namespace", "{", "constexpr TSignatureSecretTable SecretCodes = {" + codes + "};",
                  "} // namespace", ""]
    lines += ["QString TBrevinDeployment::Name()", "{", f"    return {literal(name)};", "}", "",
              "bool TBrevinDeployment::IsBuiltIn()", "{",
              f"    return {'true' if pairs is not None else 'false'};", "}", "",
              "QList<QPair<QString, QString>> TBrevinDeployment::Values()", "{", "    return {"]
    lines += [f"        {{{literal(k)}, {literal(v)}}}," for k, v in values]
    lines += ["    };", "}", "",
              "const TSignatureSecretTable *TBrevinDeployment::SecretTable()", "{",
              f"    return {'&SecretCodes' if secret else 'nullptr'};", "}", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--deployment", default="")
    args = parser.parse_args()
    try:
        text = generate(args.deployment)
    except DeploymentError as e:
        print(f"BrevinDeployment: {e}", file=sys.stderr)
        return 1
    try:
        with open(args.out, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
