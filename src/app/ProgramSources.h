// The browser lanes wired to the main window's runs, and the seven source drivers registered
// with it: what the program and torvane-cli share.
#pragma once

#include "sources/browser/BaiduSource.h"
#include "sources/browser/GaodeSource.h"
#include "sources/browser/Map360Source.h"
#include "sources/browser/MapbarSource.h"
#include "sources/browser/SogouSource.h"
#include "sources/web/TencentSource.h"
#include "sources/web/TiandituSource.h"

namespace torvane {

class TForm1;
class TForm2;
class TForm9;

class ProgramSources {
public:
    // The window's lanes must be attached to it already (TForm2::attachWindows).
    ProgramSources(TForm2 &form2, TForm1 &form1, TForm9 &form9);
    ~ProgramSources();
    ProgramSources(const ProgramSources &) = delete;
    ProgramSources &operator=(const ProgramSources &) = delete;

private:
    TForm1 &form1_;
    TOBJGaode tobjGaode_;
    TOBJBaidu tobjBaidu_;
    TOBJ360 tobj360_;
    TOBJSogou tobjSogou_;
    TOBJTuba tobjTuba_;
    TOBJTengxunAPI tobjTengxunAPI_;
    TOBJTian tobjTian_;
};

} // namespace torvane
