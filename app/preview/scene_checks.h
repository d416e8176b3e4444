// Checks of a shown scene that its picture does not make plain, run by quarlo-preview --check:
// that Tab reaches every enabled control in turn (links included), each with a visible mark of
// the focus, and stops at nothing else; and that the texts and outlines of the controls stand
// out from what lies under them in the palette the scene is drawn in.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace Quarlo {

// The problems of the scene's Tab chain, one line each. Walks the chain of the window (or of
// the sheet or alert open over it) with Tab key events, moving the focus.
std::vector<std::string> tabChainProblems(QWidget* window);

// The controls of the scene whose text or outline lacks contrast with what lies under it.
std::vector<std::string> contrastProblems(QWidget* window);

} // namespace Quarlo

namespace Quarlo {

// The checks that --check chose; the first picture taken of a scene runs them on its window.
struct SceneChecks {
    bool tabChain = false;
    bool contrast = false;
};
void chooseSceneChecks(SceneChecks checks, std::string scene);
// Runs the chosen checks on the window whose picture was just taken (once per run), printing
// each problem on standard error.
void runSceneChecks(QWidget* window);
// Whether a check found a problem.
bool sceneChecksFailed();

} // namespace Quarlo
