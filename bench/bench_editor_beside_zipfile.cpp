// A document of 35 MiB as a person keeps one: 5 MiB of paragraphs and 15 photographs of 2 MiB
// (bytes that do not compress, as a JPEG's do not), saved with Save As and opened through a
// running zelvo-invoke as the page sends and receives them, beside Python's zipfile in two
// forms: the container alone (its entries written at the same Deflate level into a file it
// flushes; every entry of the same file read back), and the same work as the page's own
// (the Save As request's JSON read and its images decoded from base64 first; the open's answer,
// the same JSON with the images in base64, written out). The container's writer and reader
// alone go beside the first form too, so that what the command door adds shows apart. Python
// runs for the whole benchmark and is asked one line per run, so its start-up is not counted.
// A document of 1 MiB (256 KiB of paragraphs, 3 photographs of 256 KiB) is opened the same
// way, twenty times, where what every open pays whatever the size shows.
//
// Memory: once every session is closed, the hub's resident size ("rss_after_close_MiB") may stay
// at most `kept_after_close_mib` above what it was before the first Save As or open
// ("rss_before_MiB"), or the benchmark fails.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "invoke_door.hpp"
#include "modules/editor/native_container.hpp"
#include "python_peer.hpp"
#include "side_by_side.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

namespace fs = std::filesystem;
using zelvo::bench::SideBySide;

constexpr double kept_after_close_mib = 64;

// What a document holds: so many bytes of paragraphs, so many photographs of so many bytes.
struct DocumentShape {
    std::size_t paragraph_bytes;
    std::size_t photographs;
    std::size_t photograph_bytes;
};
constexpr DocumentShape thirty_five_mib{.paragraph_bytes = 5u << 20, .photographs = 15, .photograph_bytes = 2u << 20};
constexpr DocumentShape one_mib{.paragraph_bytes = 256u << 10, .photographs = 3, .photograph_bytes = 256u << 10};

NativeDocument document_of(const DocumentShape& shape) {
    NativeDocument document{.document_id = std::string(64, 'd'),
                            .created_at = "2026-12-28T09:00:00Z",
                            .updated_at = "2026-12-28T09:00:00Z",
                            .content = {},
                            .assets = {},
                            .kind = EditorKind::Document};
    // Paragraphs of words that repeat as a language's do, not one byte over and over.
    static constexpr std::string_view words[] = {"reunião", "de",      "quinta-feira", "o",      "plano",  "para",
                                                 "a",       "equipa",  "decidimos",    "mudar",  "prazo",  "com",
                                                 "cliente", "entrega", "próximos",     "passos", "custos", "e"};
    std::string& content = document.content;
    content = R"({"schemaVersion":1,"kind":"document","title":"Relatório","blocks":[)";
    std::uint32_t x = 7;
    while (content.size() < shape.paragraph_bytes) {
        content += R"({"type":"paragraph","text":")";
        for (int word = 0; word < 60; ++word) {
            x = x * 1664525u + 1013904223u;
            content += words[(x >> 16) % std::size(words)];
            content += word == 59 ? "." : " ";
        }
        content += R"("},)";
    }
    content.back() = ']';
    content += "}";
    for (std::size_t i = 0; i < shape.photographs; ++i) {
        std::string photograph = "\xFF\xD8\xFF\xE0";
        photograph.resize(shape.photograph_bytes);
        for (std::size_t j = 4; j < photograph.size(); ++j) {
            x = x * 1664525u + 1013904223u;
            photograph[j] = static_cast<char>(x >> 24);
        }
        document.assets.push_back({"image/jpeg", std::move(photograph)});
    }
    return document;
}

const NativeDocument& document() {
    static const NativeDocument made = document_of(thirty_five_mib);
    return made;
}

// The Save As request's arguments as the page sends them, less the token and the revision and
// less the opening brace.
const std::string& save_arguments() {
    static const std::string text = [] {
        nlohmann::json assets = nlohmann::json::array();
        for (const auto& asset : document().assets)
            assets.push_back({{"mime", asset.mime}, {"base64", encode_base64(bytes_of(asset.bytes))}});
        return nlohmann::json{{"kind", "document"}, {"content", document().content}, {"assets", std::move(assets)}}
            .dump()
            .substr(1);
    }();
    return text;
}

// The benchmark's folder, made once; the peer's input is the container our writer made.
const fs::path& scratch() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / fmt::format("zelvo-bench-editor-{}", ::getpid());
        fs::remove_all(made);
        fs::create_directories(made);
        for (const auto& [name, written] :
             {std::pair{"source.zdoc", document()}, {"small.zdoc", document_of(one_mib)}}) {
            const auto bytes = write_native_container(written, "0.4.0");
            if (!bytes) throw std::runtime_error("the container was not written");
            zelvo::testing::write_text(made / name, *bytes);
        }
        zelvo::testing::write_text(made / "request.json", "{" + save_arguments());
        return made;
    }();
    return folder;
}

struct RemoveScratch {
    ~RemoveScratch() {
        std::error_code ignored;
        fs::remove_all(fs::temp_directory_path() / fmt::format("zelvo-bench-editor-{}", ::getpid()), ignored);
    }
} remove_scratch;

// Python's zipfile, asked a verb and a path, answering a number:
// - "save PATH": the source's entries written anew (Deflate level 6), the file flushed;
// - "save-request PATH": the same from the Save As request (its JSON read, its images decoded);
// - "open PATH": every entry read, its CRC checked;
// - "open-answer PATH": the same, then the open's answer as JSON text, written to /dev/null.
constexpr std::string_view zipfile_peer = R"(
import base64, json, os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as source:
    entries = [(entry.filename, source.read(entry)) for entry in source.infolist()]
request = open(sys.argv[2]).read()
def save(path, entries):
    with open(path, 'wb') as file:
        with zipfile.ZipFile(file, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
            for name, data in entries:
                archive.writestr(name, data)
        file.flush()
        os.fsync(file.fileno())
    return os.path.getsize(path)
def from_request():
    args = json.loads(request)
    images = [base64.b64decode(asset['base64'], validate=True) for asset in args['assets']]
    return entries[:1] + [('content.json', args['content'].encode())] + list(zip([name for name, _ in entries[2:]], images))
def answer(archive):
    read = {entry.filename: archive.read(entry) for entry in archive.infolist()}
    assets = [{'id': name[7:71], 'mime': 'image/jpeg', 'base64': base64.b64encode(data).decode()}
              for name, data in read.items() if name.startswith('assets/')]
    payload = {'source': 'native', 'manifest': json.loads(read['manifest.json']),
               'content': read['content.json'].decode(), 'assets': assets}
    with open(os.devnull, 'w') as out:
        out.write(json.dumps({'payload': payload}, ensure_ascii=False, separators=(',', ':')))
    return len(read)
for line in sys.stdin:
    verb, path = line.rstrip('\n').split(' ', 1)
    if verb == 'save':
        print(save(path, entries), flush=True)
    elif verb == 'save-request':
        print(save(path, from_request()), flush=True)
    else:
        with zipfile.ZipFile(path) as archive:
            if verb == 'open':
                print(sum(len(archive.read(entry)) for entry in archive.infolist()), flush=True)
            else:
                print(answer(archive), flush=True)
)";

class ZipfilePeer {
public:
    ZipfilePeer()
        : python_(zipfile_peer, {(scratch() / "source.zdoc").string(), (scratch() / "request.json").string()}) {}
    void ask(std::string_view verb, const fs::path& path) {
        (void)python_.ask(fmt::format("{} {}", verb, path.string()));
    }

private:
    zelvo::bench::PythonPeer python_;
};

// ---- the container alone ----

void BM_Write35MiBContainerBesidePythonZipfile(benchmark::State& state) {
    ZipfilePeer peer;
    const fs::path ours = scratch() / "ours-written.zdoc";
    const fs::path theirs = scratch() / "zipfile-written.zip";
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] {
            auto bytes = write_native_container(document(), "0.4.0");
            if (!bytes) throw std::runtime_error("the container was not written");
            zelvo::bench::write_flushed(ours, *bytes);
        });
        sides.peer([&] { peer.ask("save", theirs); });
    }
    sides.report_best(state, "python3 zipfile, Deflate 6, flushed");
}
BENCHMARK(BM_Write35MiBContainerBesidePythonZipfile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Read35MiBContainerBesidePythonZipfile(benchmark::State& state) {
    ZipfilePeer peer;
    const fs::path file = scratch() / "source.zdoc";
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] {
            const auto read = read_native_container(zelvo::testing::read_text(file), EditorKind::Document);
            if (!read) throw std::runtime_error("the container was not read");
            benchmark::DoNotOptimize(read);
        });
        sides.peer([&] { peer.ask("open", file); });
    }
    sides.report_best(state, "python3 zipfile, every entry read");
}
BENCHMARK(BM_Read35MiBContainerBesidePythonZipfile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- through the command door ----

// A zelvo-invoke on a data folder of its own, with one new document session.
class EditorDoor {
public:
    explicit EditorDoor(const std::string& name) : data_(make_data(name)), door_(ZELVO_INVOKE_PATH, data_) {
        const auto view = door_.ask({{"cmd", "editor_create_session"}, {"args", {{"kind", "document"}}}});
        token_ = view["token"].get<std::string>();
        revision_ = view["revision"].get<std::uint64_t>();
        resident_at_start_ = resident_mib();
    }

    // The request line of a Save As from the session's present revision.
    [[nodiscard]] std::string save_as_line() const {
        return fmt::format(R"({{"cmd":"editor_save_session_as","args":{{"token":"{}","expectedRevision":{},{}}})",
                           token_, revision_, save_arguments());
    }

    // Queues the answer of the next dialog: the file Save As writes or the open opens.
    void choose(const fs::path& file) { (void)door_.ask({{"dialog", {file.string()}}}); }

    // Sends a Save As line made by save_as_line() and takes the new revision.
    void save_as(const std::string& line) {
        const std::string answer = door_.answer_line(line);
        const auto view = nlohmann::json::parse(answer);
        if (!view.contains("ok")) throw std::runtime_error("Save As refused: " + answer.substr(0, 400));
        revision_ = view["ok"]["revision"].get<std::uint64_t>();
    }

    // Opens the file chosen and answers the new session's token.
    std::string open() {
        const std::string answer = door_.answer_line(R"({"cmd":"editor_open_file","args":{}})");
        constexpr std::string_view token_member = R"("token":")";
        const auto at = answer.find(token_member);
        if (!answer.starts_with(R"({"ok":{"session":)") || at == std::string::npos)
            throw std::runtime_error("the open was refused: " + answer.substr(0, 400));
        const auto start = at + token_member.size();
        return answer.substr(start, answer.find('"', start) - start);
    }
    void close(const std::string& token) {
        (void)door_.ask({{"cmd", "editor_close_session"}, {"args", {{"token", token}}}});
    }

    // Closes the door's own session and every one `opened`, then writes the hub's resident size
    // beside the one it had at the start; fails the benchmark past the bound.
    void close_all_and_report(benchmark::State& state, const std::vector<std::string>& opened) {
        close(token_);
        for (const auto& token : opened) close(token);
        const double after = resident_mib();
        state.counters["rss_before_MiB"] = resident_at_start_;
        state.counters["rss_after_close_MiB"] = after;
        if (after > resident_at_start_ + kept_after_close_mib) {
            const std::string kept = fmt::format(
                "the hub kept the memory of sessions that were closed: {:.0f} MiB resident, {:.0f} MiB at the start",
                after, resident_at_start_);
            state.SkipWithError(kept.c_str());
        }
    }

private:
    static fs::path make_data(const std::string& name) {
        const fs::path data = scratch() / name;
        fs::create_directories(data);
        ::setenv("XDG_DATA_HOME", (data / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
        return data;
    }

    // The hub's resident size, in MiB.
    [[nodiscard]] double resident_mib() const {
        std::ifstream status(fmt::format("/proc/{}/status", door_.pid()));
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

    fs::path data_;
    zelvo::bench::InvokeDoor door_;
    std::string token_;
    std::uint64_t revision_ = 0;
    double resident_at_start_ = 0;
};

// `verb` is what the peer is asked; `peer` names it.
void BM_SaveAs35MiBThroughTheCommandDoor(benchmark::State& state, const char* verb, const char* peer_label) {
    EditorDoor door("save-as");
    ZipfilePeer peer;
    const fs::path ours = scratch() / "Relatório.zdoc";
    const fs::path theirs = scratch() / "zipfile-saved.zip";
    SideBySide sides;
    for (auto _ : state) {
        const std::string line = door.save_as_line();
        door.choose(ours);
        sides.ours([&] { door.save_as(line); });
        sides.peer([&] { peer.ask(verb, theirs); });
    }
    door.close_all_and_report(state, {});
    sides.report_best(state, peer_label);
}
BENCHMARK_CAPTURE(BM_SaveAs35MiBThroughTheCommandDoor, BesidePythonZipfile, "save",
                  "python3 zipfile, Deflate 6, flushed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveAs35MiBThroughTheCommandDoor, BesidePythonZipfileFromTheSameRequest, "save-request",
                  "python3 json + base64 + zipfile, Deflate 6, flushed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// `name` is the file in the scratch folder that is opened.
void open_beside_zipfile(benchmark::State& state, const char* name, const char* verb, const char* peer_label) {
    EditorDoor door(fmt::format("open-{}", name));
    ZipfilePeer peer;
    const fs::path file = scratch() / name;
    std::vector<std::string> tokens;
    SideBySide sides;
    for (auto _ : state) {
        door.choose(file);
        sides.ours([&] { tokens.push_back(door.open()); });
        sides.peer([&] { peer.ask(verb, file); });
    }
    door.close_all_and_report(state, tokens);
    sides.report_best(state, peer_label);
}

// Each document opened beside each form of the peer, as <benchmark>/<peer's form>.
struct OpenedDocument {
    const char* benchmark;
    const char* file;
    int iterations;
};
struct OpenPeer {
    const char* form;
    const char* verb;
    const char* label;
};
constexpr OpenedDocument opened_documents[] = {{"BM_Open35MiBThroughTheCommandDoor", "source.zdoc", 3},
                                               {"BM_Open1MiBThroughTheCommandDoor", "small.zdoc", 20}};
constexpr OpenPeer open_peers[] = {
    {"BesidePythonZipfile", "open", "python3 zipfile, every entry read"},
    {"BesidePythonZipfileWritingTheSameAnswer", "open-answer", "python3 zipfile + the answer in json and base64"}};

const bool opens_registered = [] {
    for (const OpenedDocument& document : opened_documents)
        for (const OpenPeer& peer : open_peers)
            benchmark::RegisterBenchmark(fmt::format("{}/{}", document.benchmark, peer.form).c_str(),
                                         [document, peer](benchmark::State& state) {
                                             open_beside_zipfile(state, document.file, peer.verb, peer.label);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(document.iterations)
                ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace zelvo::editor
