// The lanes and the source drivers of the program and torvane-cli.
#include "app/ProgramSources.h"

#include "collection/RunController.h"
#include "sources/browser/LaneHost.h"
#include "ui/MainWindow.h"

namespace torvane {

// Builds the source drivers on top of the forms and ties them together: both lanes get the run
// state, the intake and the log of form2, the lanes' load ends go to the drivers and the
// controller that wait for them, and each driver is registered under its source number. The forms
// are held by reference and must outlive this object.
ProgramSources::ProgramSources(TForm2 &form2, TForm1 &form1, TForm9 &form9)
    : form1_(form1), tobjGaode_(form2.sourceContext(), form1, &form2.status()),
      tobjBaidu_(form2.sourceContext(), form1, [&form1] { return form1.readLibrary(); }),
      tobj360_(form2.sourceContext(), form1, form9, &form2.status()),
      tobjSogou_(form2.sourceContext(), form1, form9, [&form1] { return form1.readLibrary(); }),
      tobjTuba_(form2.sourceContext(), form1), tobjTengxunAPI_(form2.sourceContext()),
      tobjTian_(form2.sourceContext())
{
    const auto log = [&form2](const QString &line) { form2.log(line); };
    form1.attach(&form2.runState(), &form2.intake());
    form1.setLog(log);
    form9.attach(&form2.runState(), &form2.intake());
    form9.setLog(log);
    QObject::connect(&form1, &LaneHost::loadFinished, &tobjGaode_, &TOBJGaode::laneLoadFinished);
    RunController *controller = form2.controller();
    // The controller needs only the address, so the lambda drops the load's success flag.
    QObject::connect(
        &form1, &LaneHost::loadFinished, controller,
        [controller](bool, const QUrl &url) { controller->laneALoadFinished(url.toString()); });
    QObject::connect(&form9, &LaneHost::loadFinished, &tobj360_, &TOBJ360::laneBLoadFinished);
    QObject::connect(&form9, &LaneHost::loadFinished, &tobjSogou_, &TOBJSogou::laneBLoadFinished);
    // A plain callback, not a connection, so Qt does not drop it when the driver is destroyed; the
    // destructor has to clear it.
    form1.setResourceRequestHook([this](const QUrl &url) { tobjBaidu_.captureRequest(url); });
    // Registered by address, so the drivers must stay where they are while form2 may use them.
    form2.registerDriver(kSourceAmap, &tobjGaode_);
    form2.registerDriver(kSource360, &tobj360_);
    form2.registerDriver(kSourceBaidu, &tobjBaidu_);
    form2.registerDriver(kSourceSogou, &tobjSogou_);
    form2.registerDriver(kSourceTencent, &tobjTengxunAPI_);
    form2.registerDriver(kSourceMapbar, &tobjTuba_);
    form2.registerDriver(kSourceTianditu, &tobjTian_);
}

ProgramSources::~ProgramSources()
{
    form1_.setResourceRequestHook({}); // the driver goes before the lane
}

} // namespace torvane
