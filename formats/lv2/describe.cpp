// halvenor-lv2-describe BUNDLE_DIR LIBRARY_NAME: writes the bundle's manifest.ttl and
// halvenor.ttl from the effect's description (identity, version, kind, buses, parameters, body
// spans), so that the names, class, ranges, defaults and scale points a host reads are those
// every format reports and the effect uses.
#include <cstdio>
#include <string>

#include "description.h"
#include "parameters.h"
#include "ports.h"

using namespace halvenor;
using namespace halvenor::lv2;

namespace {

// A float as a Turtle decimal that reads back as the same float: nine significant digits
// always do, and the literal keeps a decimal point so that it is read as a number with a
// fraction. The program never sets a locale, so the point is '.'.
std::string decimal(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// A Turtle string literal (the texts here hold no quote or backslash; they are escaped anyway).
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "\"";
}

bool writeFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg:   <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix rdf:  <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

std::string manifest(const std::string& library) {
    std::string uri = std::string("<") + kLv2Uri + ">";
    return std::string(
               "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n") +
           uri + "\n    a lv2:Plugin ;\n    lv2:binary <" + library + "> ;\n    rdfs:seeAlso <halvenor.ttl> .\n";
}

std::string description() {
    const std::string uri = kLv2Uri;
    std::string t = kPrefixes;
    // The two stereo buses, each a group of ports.
    t += "<" + uri + "#in>\n    a pg:InputGroup, pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n"
         "    rdfs:label " + quoted(kInputBus.name) + " .\n\n";
    t += "<" + uri + "#out>\n    a pg:OutputGroup, pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
         "    rdfs:label " + quoted(kOutputBus.name) + " ;\n    pg:source <" + uri + "#in> .\n\n";
    t += "<" + uri + ">\n    a lv2:Plugin, lv2:" + kCategories.lv2Class + ", doap:Project ;\n";
    t += "    doap:name " + quoted(kEffectName) + " ;\n";
    // Hosts read the description from one property or another: it is given under each.
    t += "    doap:shortdesc " + quoted(kDescription) + " ;\n";
    t += "    rdfs:comment " + quoted(kDescription) + " ;\n";
    t += "    doap:homepage <" + std::string(kProjectUrl) + "> ;\n";
    t += "    doap:maintainer [\n        foaf:name " + quoted(kVendorName) + " ;\n        foaf:mbox <" + kContactUrl +
         "> ;\n        foaf:homepage <" + kProjectUrl + ">\n    ] ;\n";
    t += "    doap:license <https://opensource.org/licenses/MIT> ;\n";
    // LV2 has no major version: a release that changes the ports needs a new URI.
    t += "    lv2:minorVersion " + std::to_string(kVersionMinor) + " ;\n";
    t += "    lv2:microVersion " + std::to_string(kVersionPatch) + " ;\n";
    t += "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    t += "    pg:mainInput <" + uri + "#in> ;\n    pg:mainOutput <" + uri + "#out> ;\n";
    t += "    lv2:port ";
    bool first = true;
    for (const AudioPortInfo& port : kAudioPorts) {
        t += first ? "[\n" : " , [\n";
        first = false;
        t += std::string("        a lv2:AudioPort, ") + (port.input ? "lv2:InputPort" : "lv2:OutputPort") + " ;\n";
        t += "        lv2:index " + std::to_string(port.index) + " ;\n";
        t += "        lv2:symbol " + quoted(port.symbol) + " ;\n";
        t += "        lv2:name " + quoted(port.name) + " ;\n";
        t += "        pg:group <" + uri + (port.input ? "#in" : "#out") + "> ;\n";
        t += std::string("        lv2:designation ") + (port.left ? "pg:left" : "pg:right") + "\n    ]";
    }
    for (int32_t i = 0; i < kNumParameters; ++i) {
        const ParameterInfo& info = kParameters[i];
        t += " , [\n        a lv2:ControlPort, lv2:InputPort ;\n";
        t += "        lv2:index " + std::to_string(controlPort(i)) + " ;\n";
        t += "        lv2:symbol " + quoted(kControlSymbols[i]) + " ;\n";
        t += "        lv2:name " + quoted(info.name) + " ;\n";
        t += "        lv2:default " + decimal(info.defaultValue) + " ;\n";
        t += "        lv2:minimum " + decimal(info.minimum) + " ;\n";
        t += "        lv2:maximum " + decimal(info.maximum);
        if (info.display == Display::kBodyIndex) {
            // Only the body a value chooses matters, so hosts offer the bodies as a list
            // (enumeration) instead of a number: one point per body, at the middle of the values
            // that choose it (the default's body at the default), labelled with the body's
            // number as the effect shows it. The port stays continuous, so a value set in
            // another format means the same here.
            t += " ;\n        lv2:portProperty lv2:enumeration ;\n        lv2:scalePoint ";
            for (int32_t body = 0; body < kNumBodies; ++body) {
                const float value = listedSelect(body);
                char label[32];
                valueText(i, value, label, sizeof label);
                t += body == 0 ? "[\n" : " , [\n";
                t += "            rdfs:label " + quoted(label) + " ;\n";
                t += "            rdf:value " + decimal(value) + "\n        ]";
            }
        }
        t += "\n    ]";
    }
    t += " .\n";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR LIBRARY_NAME\n", argv[0]);
        return 2;
    }
    const std::string bundle = argv[1];
    if (!writeFile(bundle + "/manifest.ttl", manifest(argv[2])) ||
        !writeFile(bundle + "/halvenor.ttl", description())) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
