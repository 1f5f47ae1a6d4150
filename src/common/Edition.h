// The edition tag fixed when the program is built, what the editions differ in, and the
// program's version.
#pragma once

#include <QString>

namespace torvane {

// The tag of this build ("quarnet" unless the build chose another).
QString editionTag();

// Tests only: makes editionTag() return `tag` until called again with an empty tag.
void setEditionOverrideForTests(const QString &tag);

// Everything the editions differ in. An edition's behaviour is read from here; no other code
// compares an edition tag.
struct EditionTraits {
    // How the sources are named on their buttons and in the source column of records.
    enum class SourceNames {
        Plain,   // by their services ("高德地图", "高德")
        Letters, // "数据源A" ...
        Numbers, // "数据源1" ..., and only the sources that have a numbered place are offered
    };
    // What the settings dialog says about the Tencent key.
    enum class KeyBox {
        Plain,
        Registration, // asks for a key to be registered, with an example
        Hidden,       // no key box
    };

    SourceNames sourceNames = SourceNames::Plain;
    KeyBox keyBox = KeyBox::Plain;
    // Checks for a newer version of itself, offers it and installs it.
    bool updatesItself = false;
    // Leaves the coordinates and the place's page out of the grid and the exports.
    bool hidesLocation = false;
    // The settings dialog links to the tutorial.
    bool linksTutorial = false;
    // The main window's hints name the sources by letters.
    bool letterHints = false;
};

// The traits of an edition tag; an unknown tag is the plain edition.
EditionTraits editionTraits(const QString &tag);
// The traits of this build's edition (of the tag editionTag() gives).
EditionTraits currentEdition();

// The program's version, such as "5.0.0.2".
QString programVersion();

} // namespace torvane
