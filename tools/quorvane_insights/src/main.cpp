#include "cli/cli.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv) {
    // Commands that talk to a server run a Qt event loop; the application object must exist first.
    QCoreApplication app(argc, argv);
    std::vector<std::string> words(argv + 1, argv + argc);
    quorvane::cli::Io io{std::cin, std::cout, std::cerr};
    return quorvane::cli::run(words, io);
}
