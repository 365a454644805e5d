#include "apps/files/search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "apps/files/files.hpp"
#include "apps/files/files_records.hpp"
#include "apps/shared/picker.hpp"
#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

// One run over the roots; the items are counted as they come, the hits kept until the end.
class SearchWalk {
public:
    SearchWalk(std::span<const std::filesystem::path> roots, const SearchCriteria& criteria,
               const std::atomic<bool>& cancel, SearchCounters& counters)
        : roots_(roots), criteria_(criteria), cancel_(cancel), counters_(counters),
          hit_limit_(search_hit_limit(criteria)) {}

    SearchOutcome run() && {
        for (const auto& root : roots_) {
            if (!walk_root(root)) break;
        }
        outcome_.roots_covered = roots_.size();
        outcome_.complete = outcome_.reason == SearchStopReason::Complete;
        return std::move(outcome_);
    }

private:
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

    // The root itself is the first item; a root that is a link is followed.
    bool walk_root(const std::filesystem::path& root) {
        if (!may_take_item()) return false;
        auto folder = file_ops::open_at(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
        if (!folder) {
            count_unreadable();
            return true;
        }
        count_visit();
        std::vector<std::string> trail;
        return walk_folder(std::move(*folder), root, root, trail);
    }

    bool walk_folder(UniqueFd opened, const std::filesystem::path& root, const std::filesystem::path& folder,
                     std::vector<std::string>& trail) {
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(opened.get()));
        if (!dir) {
            if (!may_take_item()) return false;
            count_unreadable();
            return true;
        }
        (void)opened.release();  // the directory stream owns the descriptor now
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(dir.get());
            if (item == nullptr) break;
            const std::string_view raw(item->d_name);
            if (raw == "." || raw == "..") continue;
            if (!take_item(::dirfd(dir.get()), item->d_name, root, folder, trail)) return false;
        }
        if (errno != 0) {
            if (!may_take_item()) return false;
            count_unreadable();
        }
        return true;
    }

    bool take_item(int parent, const char* raw_name, const std::filesystem::path& root,
                   const std::filesystem::path& folder, std::vector<std::string>& trail) {
        if (!may_take_item()) return false;
        struct stat info{};
        if (::fstatat(parent, raw_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            count_unreadable();
            return true;
        }
        count_visit();
        if (S_ISLNK(info.st_mode)) {
            ++outcome_.links_not_followed;
            return true;
        }
        if (S_ISDIR(info.st_mode)) return enter(parent, raw_name, root, folder, trail);
        return consider_file(info, raw_name, folder, trail);
    }

    // The folder's contents right after the folder; a folder that cannot be opened is an
    // unreadable item of its own.
    bool enter(int parent, const char* raw_name, const std::filesystem::path& root,
               const std::filesystem::path& folder, std::vector<std::string>& trail) {
        auto opened = file_ops::open_at(parent, raw_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (!opened) {
            if (!may_take_item()) return false;
            count_unreadable();
            return true;
        }
        trail.push_back(utf8_lossy(raw_name));
        const bool go_on = walk_folder(std::move(*opened), root, folder / raw_name, trail);
        trail.pop_back();
        return go_on;
    }

    bool consider_file(const struct stat& info, const char* raw_name, const std::filesystem::path& folder,
                       const std::vector<std::string>& trail) {
        std::filesystem::path path = folder / raw_name;
        if (!roots_contain_path(roots_, path)) return true;
        SearchHit hit{.name = utf8_lossy(raw_name),
                      .folder_trail = {},
                      .path = {},
                      .bytes = static_cast<std::uint64_t>(info.st_size),
                      .modified_ms = unix_ms_of_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
        if (!passes(hit)) return true;
        hit.id = outcome_.hits.size() + 1;
        hit.folder_trail = trail;
        hit.path = std::move(path);
        outcome_.hits.push_back(std::move(hit));
        counters_.matched.store(outcome_.hits.size());
        if (outcome_.hits.size() >= hit_limit_) return stop(SearchStopReason::ResultLimit);
        return true;
    }

    bool passes(const SearchHit& hit) const {
        if (!name_matches(hit.name, criteria_.name_contains, criteria_.extensions)) return false;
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
    SearchOutcome outcome_;
};

// The thread's body: the walk, its outcome stored (dropped when the job's lock is
// poisoned), then its ticket closed.
void run_search_worker(const std::shared_ptr<SearchJob>& job, const std::vector<std::filesystem::path>& roots,
                       const SearchCriteria& criteria, const std::shared_ptr<AppWorkPort>& work_port,
                       const WorkTicket& ticket) {
    SearchOutcome outcome = run_search(roots, criteria, job->cancel, job->counters);
    if (auto stored = job->outcome.lock()) **stored = std::move(outcome);
    (void)work_port->finish(ticket);
}

}  // namespace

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

std::string_view stop_message(SearchStopReason reason) {
    switch (reason) {
        case SearchStopReason::Complete: return "A pesquisa percorreu tudo o que autorizaste.";
        case SearchStopReason::Cancelled: return "Paraste a pesquisa. A lista está incompleta.";
        case SearchStopReason::ResultLimit: return "A pesquisa parou no limite de resultados. A lista está incompleta.";
        case SearchStopReason::VisitLimit:
            return "A pesquisa parou no limite de itens percorridos. A lista está incompleta.";
    }
    return {};
}

std::string_view still_running_message() { return "A pesquisa ainda está a decorrer. A lista está incompleta."; }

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
                         .stop_message = std::string(stop_message(outcome->reason)),
                         .roots_covered = outcome->roots_covered,
                         .links_not_followed = outcome->links_not_followed};
}

// ---- The files state's searches ----

std::expected<SearchStatus, std::string> FilesState::start_search(const HandleStore& handles,
                                                                  const StartSearchRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto start = TRY(begin_start(StartKind::Search));
    auto search_roots = TRY(roots());
    if (!has_search_criterion(request.criteria)) return std::unexpected(translate("backend.files.main.selectAtLeastOne"));
    auto job = std::make_shared<SearchJob>(take_search_id());
    TRY(lock())->searches.emplace(job->id, job);
    auto ticket = work_port_->begin(AppId::Files, AppWorkKind::Scan);
    if (!ticket) return std::unexpected(render(ticket.error().message()));
    try {
        start_named_thread("files", "search", [job, search_roots = std::move(search_roots),
                                               criteria = request.criteria, work_port = work_port_, ticket = *ticket] {
            run_search_worker(job, search_roots, criteria, work_port, ticket);
        }).detach();
    } catch (const std::system_error&) {
        (void)work_port_->finish(*ticket);
        return std::unexpected(translate("backend.files.main.couldNotStartSearch"));
    }
    return job->status();
}

std::expected<std::shared_ptr<SearchJob>, std::string> FilesState::find_search(std::uint64_t search_id) {
    auto data = TRY(lock());
    const auto found = data->searches.find(search_id);
    if (found == data->searches.end()) return std::unexpected(translate("backend.files.main.thisSearchNoLonger"));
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
    if (!stored) return std::unexpected(translate("backend.files.main.zelvoInternalStateHas"));
    return **stored;
}

}  // namespace zelvo::apps::files
