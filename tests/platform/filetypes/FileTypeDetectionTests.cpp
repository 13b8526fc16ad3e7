#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filetypes/FileTypeDetection.hpp"

namespace {

using vx::filetypes::isRunByDesktops;
using vx::filetypes::sharedMIMETypeOfName;

// Run by the desktop: by a file's name through the shared MIME database, or as the type a
// program loader registers (a Windows-program loader's shortcut and batch types, which the
// database itself does not know), aliases included.
TEST(FileTypes, TypesDesktopsRun) {
    for (const char* name : {"setup.exe", "installer.msi", "site.url", "app.jnlp", "tool.jar", "package.deb",
                             "package.rpm", "app.snap", "app.flatpak", "app.flatpakref", "remote.flatpakrepo",
                             "editor.desktop", "run.sh", "Tool.AppImage"}) {
        EXPECT_TRUE(isRunByDesktops(sharedMIMETypeOfName(name))) << name << ": " << sharedMIMETypeOfName(name);
    }
    for (const char* type : {"application/x-ms-shortcut", "application/x-bat", "application/x-deb",
                             "application/x-redhat-package-manager", "application/x-jar",
                             "application/vnd.microsoft.portable-executable"}) {
        EXPECT_TRUE(isRunByDesktops(type)) << type;
    }
}

TEST(FileTypes, DocumentsAreNotRun) {
    for (const char* name : {"notes.txt", "photos.zip", "report.pdf", "picture.png", "notes.py", "page.html"}) {
        EXPECT_FALSE(isRunByDesktops(sharedMIMETypeOfName(name))) << name << ": " << sharedMIMETypeOfName(name);
    }
    EXPECT_FALSE(isRunByDesktops("application/octet-stream"));
    EXPECT_FALSE(isRunByDesktops(""));
}

}  // namespace
