// The machine's Trash on real folders: the user's Trash in a data folder made for the test,
// trash-cli's trash-list reading it back, and the top-folder Trash of a tmpfs mounted in a
// private mount namespace.
#include "platform/trash.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using std::filesystem::path;
using ::testing::HasSubstr;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// The user's data folder of one test, and a time zone far from UTC: a deletion date written
// in UTC reads as hours off.
class HomeTrash {
public:
    // Changes the environment of the whole process, so it has to be built before the Trash is made
    // and used. POSIX counts zones westward, so "ZLV-05:30" is 5 h 30 min ahead of UTC: 12:00 UTC
    // reads as 17:30.
    explicit HomeTrash(path data) : data_(std::move(data)) {
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        ::setenv("TZ", "ZLV-05:30", 1);
        ::tzset();
    }
    // The second tzset makes later time calls in this process drop the test's zone.
    ~HomeTrash() {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("TZ");
        ::tzset();
    }
    // A copy's destructor would unset the variables while the first object still relies on them.
    HomeTrash(const HomeTrash&) = delete;
    HomeTrash& operator=(const HomeTrash&) = delete;
    [[nodiscard]] path files() const { return data_ / "Trash/files"; }
    // The suffix follows the whole name, extension included: report.txt has report.txt.trashinfo.
    [[nodiscard]] path info(const std::string& name) const { return data_ / "Trash/info" / (name + ".trashinfo"); }
    [[nodiscard]] const path& data() const { return data_; }

private:
    path data_;
};

// The key=value lines of a .trashinfo; "" holds the header line.
std::map<std::string, std::string> info_fields(const path& info) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(read_text(info));
    std::string line;
    std::getline(lines, fields[""]);
    // Splits at the first equals sign, so a value may hold more of them; a line without one is
    // dropped.
    while (std::getline(lines, line))
        if (const auto equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    return fields;
}

// Reads the text in the zone HomeTrash has set. Text of another form gives -1, which fails the
// caller's lower bound.
std::time_t local_time_of(const std::string& text) {
    std::tm local{};
    if (::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &local) == nullptr) return -1;
    // A negative value leaves it to mktime to find out whether summer time applies.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Gives standard output alone, and an empty string if the pipe cannot be opened. The exit status
// is dropped, so a caller who wants to see error messages adds 2>&1 to the command.
std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// lstat describes a link itself and not its target. Device and inode stay the same when a file is
// renamed within its file system, which the test of the swapped file relies on.
FileIdentity identity_of(const path& item) {
    struct stat attributes {};
    EXPECT_EQ(::lstat(item.c_str(), &attributes), 0);
    return {attributes.st_dev, attributes.st_ino};
}

TEST(FreedesktopTrash, AnItemLandsInFilesWithItsInfoWrittenInLocalTime) {
    TempDir dir;
    const HomeTrash home(dir / "data");  // made by the Trash
    // The space, the accented letter and the percent sign each need escaping in Path, while the
    // name in the files folder keeps them as they are.
    const path item = dir / "some folder/relatório 100%.txt";
    std::filesystem::create_directory(dir / "some folder");
    write_text(item, "r");
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(trash_one(*make_freedesktop_trash(), item).has_value());
    const std::time_t after = std::time(nullptr);

    EXPECT_FALSE(std::filesystem::exists(item));
    EXPECT_EQ(read_text(home.files() / "relatório 100%.txt"), "r");
    auto fields = info_fields(home.info("relatório 100%.txt"));
    EXPECT_EQ(fields[""], "[Trash Info]");
    // The escapes are of UTF-8 bytes, so "ó" becomes the two escapes %C3%B3; the slashes stay.
    EXPECT_EQ(fields["Path"], dir.path().string() + "/some%20folder/relat%C3%B3rio%20100%25.txt");
    const std::time_t deleted = local_time_of(fields["DeletionDate"]);
    // The date holds whole seconds, hence a second of slack on both sides. A date written in UTC
    // would be 19800 seconds off and fail.
    EXPECT_GE(deleted, before - 1) << fields["DeletionDate"];
    EXPECT_LE(deleted, after + 1) << fields["DeletionDate"];
    EXPECT_THAT(command_output("XDG_DATA_HOME='" + home.data().string() + "' trash-list 2>&1"),
                HasSubstr(item.string()));
}

TEST(FreedesktopTrash, SameNamesTakeNumberedNamesFreeInFilesAndInfo) {
    TempDir dir;
    const HomeTrash home(dir / "data");
    std::filesystem::create_directories(home.files());
    // Takes the name in the files folder alone. The first item gets report.txt, the second
    // report.2.txt, and the third has to pass over 3 and take report.4.txt, though no info file
    // claims 3.
    write_text(home.files() / "report.3.txt", "a stray file with no info");
    const struct {
        std::string folder;
        std::string name_in_trash;
    } cases[] = {{"a", "report.txt"}, {"b", "report.2.txt"}, {"c", "report.4.txt"}};
    const auto trash = make_freedesktop_trash();
    for (const auto& c : cases) {
        std::filesystem::create_directory(dir / c.folder);
        write_text(dir / c.folder / "report.txt", c.folder);
        ASSERT_TRUE(trash_one(*trash, dir / c.folder / "report.txt").has_value()) << c.folder;
    }
    // Checked after all three were sent: each file holds its folder's letter, so an item that
    // overwrote an earlier one would show here.
    for (const auto& c : cases) {
        EXPECT_EQ(read_text(home.files() / c.name_in_trash), c.folder);
        EXPECT_EQ(info_fields(home.info(c.name_in_trash))["Path"], (dir / c.folder / "report.txt").string());
    }
    EXPECT_EQ(read_text(home.files() / "report.3.txt"), "a stray file with no info");
    EXPECT_FALSE(std::filesystem::exists(home.info("report.3.txt")));
}

TEST(FreedesktopTrash, ANameThatHoldsAnotherFileThanTheCheckedOneStays) {
    TempDir dir;
    const HomeTrash home(dir / "data");
    write_text(dir / "x.txt", "checked");
    const FileIdentity checked = identity_of(dir / "x.txt");
    // Renamed and not deleted, so the checked file keeps its inode in use and the new x.txt cannot
    // be given the same one.
    std::filesystem::rename(dir / "x.txt", dir / "moved.txt");
    write_text(dir / "x.txt", "swapped in");

    const auto trashed = trash_one(*make_freedesktop_trash(), dir / "x.txt", checked);
    EXPECT_EQ(trashed, std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_EQ(read_text(dir / "x.txt"), "swapped in");
    EXPECT_FALSE(std::filesystem::exists(home.files() / "x.txt"));
    // A refused item must leave no info file behind, since that would list something the Trash
    // does not hold.
    EXPECT_FALSE(std::filesystem::exists(home.info("x.txt")));
    // The checked file goes under its new name.
    EXPECT_TRUE(trash_one(*make_freedesktop_trash(), dir / "moved.txt", checked).has_value());
    EXPECT_EQ(read_text(home.files() / "moved.txt"), "checked");
}

// The mode is set by chmod because the umask cuts what a folder is created with: under 022, 0777
// would end as 0755.
void make_folder(const path& folder, mode_t mode) {
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), mode);
}

// In a child with a mount namespace of its own: a fresh tmpfs at `top` for each case, the
// case's .Trash made, sub/x.txt sent; one line a case: where it landed and its Path.
std::string top_trash_landings(const path& top) {
    // Making the mounts private keeps the tmpfs from spreading to the parent's namespace, as it
    // would where the root mount is shared.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip";
    const std::string uid = std::to_string(::geteuid());
    const std::string cases[] = {"none", "sticky", "not sticky", "link"};
    std::string lines;
    for (const std::string& shared : cases) {
        // Each case starts on an empty file system, so nothing of the case before can be found. A
        // failed mount gives up the lines gathered so far and returns "skip" alone.
        if (::mount("none", top.c_str(), "tmpfs", 0, nullptr) != 0) return "skip";
        std::filesystem::create_directory(top / "sub");
        write_text(top / "sub/x.txt", "x");
        if (shared == "sticky") make_folder(top / ".Trash", 01777);
        if (shared == "not sticky") make_folder(top / ".Trash", 0777);
        if (shared == "link") {
            // The target has the sticky bit and the right mode, so being a link is the one thing
            // that can rule this .Trash out.
            make_folder(top / "elsewhere", 01777);
            std::filesystem::create_directory_symlink("elsewhere", top / ".Trash");
        }
        const auto sent = trash_one(*make_freedesktop_trash(), top / "sub/x.txt");
        lines += shared + ": " + (sent ? "" : sent.error().message());
        // Looks in all three places, so a wrong landing is named in the line. In the link case
        // .Trash leads to elsewhere, and an item sent through it would be listed twice.
        for (const std::string& trash : {".Trash/" + uid, ".Trash-" + uid, "elsewhere/" + uid})
            if (std::filesystem::exists(top / trash / "files/x.txt"))
                lines += trash + " Path=" + info_fields(top / trash / "info/x.txt.trashinfo")["Path"];
        lines += "\n";
        (void)::umount(top.c_str());
    }
    return lines;
}

TEST(FreedesktopTrash, AnotherFileSystemUsesTheTrashAtItsTop) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const HomeTrash home(dir / "data");
    std::filesystem::create_directory(dir / "mnt");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The namespace is changed in a child, so the test process keeps its own mounts; the result
    // comes back through the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The child leaves by _exit, which runs no destructors: dir's would otherwise clear away
        // the folder the parent still uses.
        const std::string lines = top_trash_landings(dir / "mnt");
        (void)!::write(pipe_ends[1], lines.data(), lines.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string lines;
    char buffer[512];
    // The read ends at 0 once no write end is open, which is why the parent closed its own copy
    // first.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (lines == "skip") GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    const std::string uid = std::to_string(::geteuid());
    // Path is relative to the top of the mounted file system, so it is sub/x.txt without the mount
    // point. A .Trash that is not sticky, or is a link, is passed over for .Trash-uid.
    EXPECT_EQ(lines, "none: .Trash-" + uid + " Path=sub/x.txt\n" +            //
                         "sticky: .Trash/" + uid + " Path=sub/x.txt\n" +      //
                         "not sticky: .Trash-" + uid + " Path=sub/x.txt\n" +  //
                         "link: .Trash-" + uid + " Path=sub/x.txt\n");
    EXPECT_FALSE(std::filesystem::exists(home.files() / "x.txt"));
}

}  // namespace
}  // namespace zelvo::platform
