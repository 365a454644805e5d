#include "apps/files/search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "apps/files/files_records.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/worker_support.hpp"
#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

// Whether the directory's type of an item says it is something a search considers as a file
// (not a folder, not a link); an unknown type says nothing.
bool is_other_than_folder_or_link(unsigned char type) { return type != DT_UNKNOWN && type != DT_DIR && type != DT_LNK; }

// One run over the roots; the items are counted as they come, the hits kept until the end.
// The folders being walked are a stack of open directory streams, one per level, beside one
// path text and one trail that grow and shrink with it: the memory is linear in the depth and
// no call nests deeper for a deeper tree.
class SearchWalk {
public:
    SearchWalk(std::span<const std::filesystem::path> roots, const SearchCriteria& criteria,
               const std::atomic<bool>& cancel, SearchCounters& counters)
        : roots_(roots),
          criteria_(criteria),
          cancel_(cancel),
          counters_(counters),
          hit_limit_(search_hit_limit(criteria)),
          names_(criteria.name_contains, criteria.extensions) {}

    SearchOutcome run() && {
        for (const auto& root : roots_) {
            if (!walk_root(root)) break;
        }
        outcome_.roots_covered = roots_.size();
        outcome_.complete = outcome_.reason == SearchStopReason::Complete;
        return std::move(outcome_);
    }

private:
    struct OpenFolder {
        UniqueDir dir;
        std::size_t path_length = 0;  // the folder path's length once this folder is left
    };

    // The checks made before every item: false, with the reason kept, when the walk stops.
    bool may_take_item() {
        if (cancel_.load()) return stop(SearchStopReason::Cancelled);
        if (outcome_.visited >= max_search_visits) return stop(SearchStopReason::VisitLimit);
        return true;
    }
    bool stop(SearchStopReason reason) {
        outcome_.reason = reason;
        return false;
    }
    void count_unreadable() { counters_.unreadable.store(++outcome_.unreadable); }
    void count_visit() { counters_.visited.store(++outcome_.visited); }
    // An item that cannot be walked: counted unreadable, unless the walk stops first.
    bool skip_unreadable() {
        if (!may_take_item()) return false;
        count_unreadable();
        return true;
    }

    // The root itself is the first item; a root that is a link is followed.
    bool walk_root(const std::filesystem::path& root) {
        if (!may_take_item()) return false;
        auto folder = file_ops::open_at(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
        if (!folder) {
            count_unreadable();
            return true;
        }
        count_visit();
        folders_.clear();
        trail_.clear();
        folder_path_ = root.native();
        if (!push(std::move(*folder), folder_path_.size())) return skip_unreadable();
        while (!folders_.empty()) {
            errno = 0;
            const dirent* item = ::readdir(folders_.back().dir.get());
            if (item == nullptr) {
                if (errno != 0 && !skip_unreadable()) return false;
                pop();
                continue;
            }
            const std::string_view raw(item->d_name);
            if (raw == "." || raw == "..") continue;
            if (!take_item(::dirfd(folders_.back().dir.get()), *item)) return false;
        }
        return true;
    }

    // The opened folder becomes the one being read; false when it cannot be read. Leaving
    // it cuts the folder path back to `path_length`.
    bool push(UniqueFd opened, std::size_t path_length) {
        UniqueDir dir(::fdopendir(opened.get()));
        if (!dir) return false;
        (void)opened.release();  // the directory stream owns the descriptor now
        folders_.push_back(OpenFolder{std::move(dir), path_length});
        return true;
    }
    void pop() {
        folder_path_.resize(folders_.back().path_length);
        folders_.pop_back();
        if (!trail_.empty()) trail_.pop_back();
    }

    bool take_item(int parent, const dirent& item) {
        if (!may_take_item()) return false;
        const char* raw_name = item.d_name;
        // The type the directory gives spares a stat for an item that is neither folder nor
        // link and whose name the criteria refuse: most items of a search by name.
        if (is_other_than_folder_or_link(item.d_type) && !names_.matches(raw_name)) {
            count_visit();
            return true;
        }
        struct stat info {};
        if (::fstatat(parent, raw_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            count_unreadable();
            return true;
        }
        count_visit();
        if (S_ISLNK(info.st_mode)) {
            ++outcome_.links_not_followed;
            return true;
        }
        if (S_ISDIR(info.st_mode)) return enter(parent, raw_name);
        return consider_file(info, raw_name);
    }

    // The folder's contents come right after the folder. A folder that cannot be opened, or
    // lies deeper than the walk goes, is an unreadable item of its own.
    bool enter(int parent, const char* raw_name) {
        if (folders_.size() > max_search_depth) return skip_unreadable();
        auto opened = file_ops::open_at(parent, raw_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (!opened) return skip_unreadable();
        const std::size_t before = folder_path_.size();
        if (!folder_path_.ends_with('/')) folder_path_ += '/';
        folder_path_ += raw_name;
        if (!push(std::move(*opened), before)) {
            folder_path_.resize(before);
            return skip_unreadable();
        }
        trail_.push_back(utf8_lossy(raw_name));
        return true;
    }

    bool consider_file(const struct stat& info, const char* raw_name) {
        if (!names_.matches(raw_name)) return true;
        std::filesystem::path path = std::filesystem::path(folder_path_) / raw_name;
        if (!roots_contain_path(roots_, path)) return true;
        SearchHit hit{.name = utf8_lossy(raw_name),
                      .folder_trail = {},
                      .path = {},
                      .bytes = static_cast<std::uint64_t>(info.st_size),
                      .modified_ms = unix_ms_of_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
        if (!passes(hit)) return true;
        hit.id = outcome_.hits.size() + 1;
        hit.folder_trail = trail_;
        hit.path = std::move(path);
        outcome_.hits.push_back(std::move(hit));
        counters_.matched.store(outcome_.hits.size());
        if (outcome_.hits.size() >= hit_limit_) return stop(SearchStopReason::ResultLimit);
        return true;
    }

    // The name has passed already.
    bool passes(const SearchHit& hit) const {
        if (criteria_.min_bytes && hit.bytes < *criteria_.min_bytes) return false;
        if (criteria_.max_bytes && hit.bytes > *criteria_.max_bytes) return false;
        if (criteria_.modified_after_ms && !(hit.modified_ms && *hit.modified_ms >= *criteria_.modified_after_ms))
            return false;
        if (criteria_.modified_before_ms && !(hit.modified_ms && *hit.modified_ms <= *criteria_.modified_before_ms))
            return false;
        return true;
    }

    std::span<const std::filesystem::path> roots_;
    const SearchCriteria& criteria_;
    const std::atomic<bool>& cancel_;
    SearchCounters& counters_;
    const std::size_t hit_limit_;
    const NameFilter names_;
    SearchOutcome outcome_;
    std::vector<OpenFolder> folders_;  // the root first
    std::string folder_path_;          // of the folder on top
    std::vector<std::string> trail_;   // the names below the root down to that folder
};

// The thread's body: the walk, its outcome stored (dropped when the job's lock is
// poisoned), then its ticket closed.
void run_search_worker(const std::shared_ptr<SearchJob>& job, const std::vector<std::filesystem::path>& roots,
                       const SearchCriteria& criteria, const std::shared_ptr<app_work::AppWorkPort>& work_port,
                       const app_work::WorkTicket& ticket) {
    SearchOutcome outcome = run_search(roots, criteria, job->cancel, job->counters);
    job->kept_bytes.store(outcome_bytes(outcome));
    if (auto stored = job->outcome.lock()) **stored = std::move(outcome);
    (void)work_port->finish(ticket);
}

// Refuses one more search while the most run already, then drops ended searches until one
// more fits within the table's bounds (a running one counts but stays).
std::expected<void, std::string> make_room_for_a_search(FilesData& data) {
    std::vector<KeptEntry> entries;
    std::uint64_t running = 0;
    for (const auto& [id, job] : data.searches) {
        const bool ended = !job->status().running;
        if (!ended) ++running;
        entries.push_back(KeptEntry{
            .id = id, .last_used = job->last_used.load(), .bytes = job->kept_bytes.load(), .evictable = ended});
    }
    if (running >= max_running_searches)
        return std::unexpected(i18n::translate_with("backend.files.main.tooManySearchesRunning",
                                                    {{"maximum", std::to_string(max_running_searches)}}));
    const KeepBounds room_for_one{.max_count = kept_search_bounds.max_count - 1,
                                  .max_bytes = kept_search_bounds.max_bytes};
    for (const std::uint64_t id : least_recent_beyond(std::move(entries), room_for_one)) data.searches.erase(id);
    return {};
}

}  // namespace

std::uint64_t outcome_bytes(const SearchOutcome& outcome) {
    std::uint64_t bytes = sizeof(SearchOutcome);
    for (const SearchHit& hit : outcome.hits) {
        bytes += sizeof(SearchHit) + hit.name.size() + hit.path.native().size();
        for (const std::string& folder : hit.folder_trail) bytes += sizeof(std::string) + folder.size();
    }
    return bytes;
}

SearchStatus SearchJob::status() {
    bool running = true;
    if (auto stored = outcome.lock()) running = !(*stored)->has_value();
    return SearchStatus{.search_id = id,
                        .running = running,
                        .visited = counters.visited.load(),
                        .matched = counters.matched.load(),
                        .unreadable = counters.unreadable.load(),
                        .cancelling = running && cancel.load()};
}

bool has_search_criterion(const SearchCriteria& criteria) {
    return (criteria.name_contains && !criteria.name_contains->empty()) || !criteria.extensions.empty() ||
           criteria.min_bytes || criteria.max_bytes || criteria.modified_after_ms || criteria.modified_before_ms;
}

std::size_t search_hit_limit(const SearchCriteria& criteria) {
    if (!criteria.max_results) return max_search_hits;
    return std::clamp<std::size_t>(*criteria.max_results, 1, max_search_hits);
}

SearchOutcome run_search(std::span<const std::filesystem::path> roots, const SearchCriteria& criteria,
                         const std::atomic<bool>& cancel, SearchCounters& counters) {
    return SearchWalk(roots, criteria, cancel, counters).run();
}

std::string stop_message(SearchStopReason reason) {
    switch (reason) {
        case SearchStopReason::Complete: return i18n::translate("backend.files.search.stopComplete");
        case SearchStopReason::Cancelled: return i18n::translate("backend.files.search.stopCancelled");
        case SearchStopReason::ResultLimit: return i18n::translate("backend.files.search.stopResultLimit");
        case SearchStopReason::VisitLimit: return i18n::translate("backend.files.search.stopVisitLimit");
    }
    return {};
}

std::string still_running_message() { return i18n::translate("backend.files.search.stillRunning"); }

SearchResults search_results_of(SearchStatus status, const std::optional<SearchOutcome>& outcome) {
    if (!outcome) {
        SearchResults running;
        running.status = status;
        running.stop_message = still_running_message();
        return running;
    }
    return SearchResults{.status = status,
                         .hits = outcome->hits,
                         .complete = outcome->complete,
                         .stop_message = stop_message(outcome->reason),
                         .roots_covered = outcome->roots_covered,
                         .links_not_followed = outcome->links_not_followed};
}

// ---- The files state's searches ----

std::expected<SearchStatus, std::string> FilesState::start_search(const HandleStore& handles,
                                                                  const StartSearchRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto start = TRY(begin_start(StartKind::Search));
    auto search_roots = TRY(roots());
    if (!has_search_criterion(request.criteria))
        return std::unexpected(i18n::translate("backend.files.main.selectAtLeastOne"));
    std::shared_ptr<SearchJob> job;
    {
        auto data = TRY(lock());
        TRY_VOID(make_room_for_a_search(*data));
        job = std::make_shared<SearchJob>(take_search_id());
        job->last_used.store(++data->search_use_tick);
        data->searches.emplace(job->id, job);
    }
    auto ticket = work_port_->begin(app_work::AppId::Files, app_work::AppWorkKind::Scan);
    if (!ticket) return std::unexpected(render(ticket.error().message()));
    try {
        start_named_thread(
            "files", "search",
            [job, search_roots = std::move(search_roots), criteria = request.criteria, work_port = work_port_,
             ticket = *ticket] { run_search_worker(job, search_roots, criteria, work_port, ticket); })
            .detach();
    } catch (const std::system_error&) {
        (void)work_port_->finish(*ticket);
        return std::unexpected(i18n::translate("backend.files.main.couldNotStartSearch"));
    }
    return job->status();
}

std::expected<std::shared_ptr<SearchJob>, std::string> FilesState::find_search(std::uint64_t search_id) {
    auto data = TRY(lock());
    const auto found = data->searches.find(search_id);
    if (found == data->searches.end()) return std::unexpected(i18n::translate("backend.files.main.thisSearchNoLonger"));
    found->second->last_used.store(++data->search_use_tick);
    return found->second;
}

std::expected<SearchStatus, std::string> FilesState::search_status(std::uint64_t search_id) {
    return TRY(find_search(search_id))->status();
}

std::expected<SearchStatus, std::string> FilesState::cancel_search(std::uint64_t search_id) {
    const auto job = TRY(find_search(search_id));
    job->cancel.store(true);
    return job->status();
}

std::expected<std::optional<SearchOutcome>, std::string> FilesState::search_results(std::uint64_t search_id) {
    const auto job = TRY(find_search(search_id));
    auto stored = job->outcome.lock();
    if (!stored) return std::unexpected(i18n::translate("backend.files.main.zelvoInternalStateHas"));
    return **stored;
}

std::optional<std::size_t> hit_root(std::span<const std::filesystem::path> roots, const SearchHit& hit) {
    for (std::size_t index = 0; index < roots.size(); ++index) {
        std::filesystem::path walked = roots[index];
        for (const std::string& folder : hit.folder_trail) walked /= folder;
        if (walked / hit.name == hit.path) return index;
    }
    return std::nullopt;
}

}  // namespace zelvo::apps::files
