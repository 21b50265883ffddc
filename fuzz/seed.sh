#!/usr/bin/env bash
# Seeds the corpus of a fuzz target: ./fuzz/seed.sh <target> <corpus dir>
# Uses the shared preview fixtures when they are next to the checkout.
set -euo pipefail
target=$1 corpus=$2
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures=$root/../shared/fixtures
mkdir -p "$corpus"

# One seed: selector byte (decimal) + file body.
seed_links() { # selector file name
    [ -f "$2" ] || return 0
    { printf "\\$(printf '%03o' "$1")"; head -c 65536 "$2"; } >"$corpus/seed-$3"
}

case $target in
fuzz_links)
    # Selectors: 0 document.js, 1 data.js, 2 style sheet, 3 page, 4 init.js.
    for site in rp8-gongyecanmou rp9-sunshao; do
        d=$fixtures/$site
        [ -d "$d" ] || continue
        seed_links 0 "$d/data/document.js" "$site-document"
        seed_links 3 "$d/start.html" "$site-start"
        seed_links 4 "$d/resources/scripts/player/init.js" "$site-init"
        seed_links 2 "$d/resources/css/default.css" "$site-css"
        n=0
        for dir in "$d"/files/*/; do
            name=$(basename "$dir")
            seed_links 3 "$d/$name.html" "$site-page$n"
            seed_links 1 "$d/files/$name/data.js" "$site-data$n"
            seed_links 2 "$d/files/$name/styles.css" "$site-style$n"
            n=$((n + 1))
            [ $n -lt 3 ] || break
        done
    done
    printf '\x03<script src="a.js"></script><img src=\x27../../i.png\x27> x' >"$corpus/seed-small-page"
    printf '\x02a{background:url(x.png)} b{c:url("../y.gif")} x' >"$corpus/seed-small-css"
    ;;
fuzz_properties)
    for f in "$root"/src/Language/catalogues/*; do
        [ -f "$f" ] && cp "$f" "$corpus/seed-$(basename "$f")"
    done
    printf 'a = b = c\r\n;comment\n ;k=v\n=x\nk=\r' >"$corpus/seed-rules"
    printf '\xff\xfek\x00=\x00v\x00' >"$corpus/seed-utf16"
    ;;
fuzz_options)
    printf '{"Team":{"TeamID":"t"},"Project":{"ProjectID":"p","PrototypeID":"q"},"BrevinData":{"LastSelectProjectID":[{"Key":"k","Value":"v"}],"PrivateAddress":"https://x\\u00e9"},"Context":{"HasUsed":"True","WindowX":-1,"WindowY":2}}' >"$corpus/seed-options"
    printf '{"Context":{"HasUsed":true,"WindowX":1.0},"Team":{"TeamID":12},"Extra":[null,{}]}' >"$corpus/seed-loose"
    printf '0123456789abcdefFEDCBA9876543210' >"$corpus/seed-hex"
    ;;
fuzz_answers)
    printf '{"code":0,"message":"","payload":{"token":"t","user":{"id":7,"defaultBrevinTeamID":"x"}}}' >"$corpus/seed-signin"
    printf '{"code":0,"payload":{"apps":[{"name":"P","_id":"p"},{"name":"F","_id":"f","isAppSet":true,"children":[{"name":"C","_id":"c","isAppSet":true,"children":[{"_id":"d"}]}]}]}}' >"$corpus/seed-projects"
    printf '{"code":0,"payload":[{"name":"a","_id":"1","type":"sub-axure-app","state":0},{"_id":"2","type":"sub-axure-app","state":"1"},{"type":7}]}' >"$corpus/seed-prototypes"
    printf '{"code":1,"message":"m","payload":{"stars":3,"downloadURL":"u","uploadMode":"patch","taskKey":"k","wxCode":1,"shouldUpdate":true}}' >"$corpus/seed-update"
    printf '{"code":"2","payload":"bar"}' >"$corpus/seed-loose"
    printf '{"code":0,"message":"","payload":{"taskKey":"x' >"$corpus/seed-truncated"
    ;;
fuzz_infoxml)
    printf '<Axure>\n  <project projectID="proto-1">\n    <page name="page_1" url="%%2Ffiles%%2Fpage_1%%2Fdata.js" md5="0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"/>\n    <page name="%%E9%%A6%%96+%%E9%%A1%%B5" url="%%2Ffiles%%2F%%E9%%A6%%96+%%E9%%A1%%B5%%2Fdata.js" md5=""/>\n  </project>\n</Axure>\n' >"$corpus/seed-manifest"
    printf '\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?><Other><x/><project><page name="a%%ZZ" url="&amp;&#233;"/><g><page/></g></project></Other>' >"$corpus/seed-odd"
    ;;
fuzz_prototypexml)
    printf '<axure>\n  <prototypes>\n    <prototype id="p1" baseHash="0123456789ABCDEF0123456789ABCDEF"/>\n    <prototype id="p2" baseHash=""/>\n  </prototypes>\n</axure>\n' >"$corpus/seed-cache"
    printf '\xef\xbb\xbf<root><prototypes><prototype id="&lt;"/><prototype baseHash="h"/></prototypes><prototypes/></root>' >"$corpus/seed-odd"
    ;;
fuzz_catalogue)
    # The built-in catalogues, a small one with the marker, the escape, blanks and a key
    # given twice, and older language settings (INI) for the migration.
    for f in "$root"/src/Language/catalogues/*; do
        [ -f "$f" ] && cp "$f" "$corpus/seed-$(basename "$f")"
    done
    printf '\xef\xbb\xbfOK=Fine\r\nCancel=__IgnoreDataValue__\r\nYes=   \r\nNo= __IgnoreDataValue__ \r\nNoNeedUpload=a \\r\\nb\\r\\r\\n\\n\r\nOK=Later\r\nGood=\\r\\n\r\nPreviewPort=%%d // x\r\n' >"$corpus/seed-small"
    printf '[Default]\r\nlangKey=ChineseTraditional\r\nlangDisplay="Traditional"\r\n' >"$corpus/seed-ini"
    printf '\xff\xfe[\x00d\x00e\x00f\x00a\x00u\x00l\x00t\x00]\x00\n\x00l\x00a\x00n\x00g\x00K\x00e\x00y\x00=\x00E\x00n\x00g\x00l\x00i\x00s\x00h\x00' >"$corpus/seed-ini-utf16"
    printf '; old\n[Other]\nlangKey=x\n[ Default ]\n LANGKEY = \x27Chinese\x27 \nlangDisplay=\xe7\xae\x80\xe4\xbd\x93\n' >"$corpus/seed-ini-odd"
    ;;
fuzz_languagexml)
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<languages>\n  <language langKey="fr-FR" langDisplay="Fran\xc3\xa7ais"/>\n  <language langKey=" en-US " langDisplay="again"/>\n  <language langKey="fr-FR" langDisplay="twice"/>\n</languages>\n' >"$corpus/seed-list"
    printf '\xef\xbb\xbf<r><!-- c --><x langKey=" de-DE\t" langDisplay=" Deutsch "><y langKey="no-NO"/></x>text<?pi x?><z langDisplay="no key"/><![CDATA[<q langKey="q"/>]]></r>' >"$corpus/seed-odd"
    printf '<languages><language langKey="it-IT"' >"$corpus/seed-truncated"
    printf '<!DOCTYPE r [<!ENTITY e "ja-JP">]><r><l langKey="&e;" langDisplay="&#26085;&amp;"/></r>' >"$corpus/seed-entities"
    ;;
fuzz_profile)
    # Values in the value cipher's form: a@x.org, secret, tok-123, the empty text, b@x.org.
    a=27d077fa68f2e28a pw=825200d693efc657 tk=7da1d071e0e53ec5 empty=472daacea848b4aa b=76d4887d0d2fb9bf
    printf '{\n  "version": "1.0",\n  "lastSaveDate": "2024-06-01",\n  "users": [\n    {\n      "email": "%s",\n      "password": "%s",\n      "token": "%s"\n    },\n    {\n      "email": "%s",\n      "password": "%s",\n      "token": "%s"\n    }\n  ],\n  "lastUser": "%s"\n}' \
        $b $empty $empty $a $pw $tk $a >"$corpus/seed-saved"
    printf '{"lastSaveDate":"2099-1-2","users":[{"email":"%s"}],"lastUser":"%s"}' $a $a >"$corpus/seed-future"
    printf '{"users":[{"email":"%s","password":5,"token":"%s"},{"email":"zz","token":""},"x",{"token":"%s"},{"email":"%sf"}],"lastUser":""}' $a $tk $tk $b >"$corpus/seed-odd"
    printf '\xff\xfe{\x00"\x00l\x00a\x00s\x00t\x00U\x00s\x00e\x00r\x00"\x00:\x00"\x00"\x00}\x00' >"$corpus/seed-utf16"
    printf '{"lastUser":""}' >"$corpus/seed-default"
    ;;
fuzz_signature)
    printf '{"code":0,"message":"","payload":{"token":"t","user":{"id":7,"email":"a@x.org"}},"sign":"0123456789ABCDEF0123456789ABCDEF"}' >"$corpus/seed-answer"
    printf '{"b":[1,2.5,-0.0,1e400,123456789012345678901234,true,null,"x",[3,{"o":1}]],"a":{"z":"\\u00e9\\ud83d\\ude00","y":{}},"sign":7,"B":""}' >"$corpus/seed-values"
    printf '[{"a":1},[2,[3]],"s",false]' >"$corpus/seed-array"
    printf '{"k\\u0000a":1,"k\\u0000b":2,"sign":{"nested":"x"}}' >"$corpus/seed-nul"
    printf ' {"a":1,"a":2, "\xe4\xb8\xad":"\xe6\x96\x87"} ' >"$corpus/seed-duplicate"
    # Nested just beyond the depth the canonical text accepts, and just within it.
    { printf '%.0s{"a":' $(seq 513); printf 1; printf '%.0s}' $(seq 513); } >"$corpus/seed-deep"
    { printf '%.0s[' $(seq 512); printf '%.0s]' $(seq 512); } >"$corpus/seed-limit"
    ;;
*)
    ;;
esac
