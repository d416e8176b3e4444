// Checks of a shown scene that its picture does not make plain, run by quarlo-preview --check:
// that Tab reaches every enabled control in turn (links included), each with a visible mark of
// the focus, and stops at nothing else; that Escape and Return run the button they should (and
// Return in an open drop-down list nothing but the choice); and
// that the texts and outlines of the controls stand out from what lies under them in the
// palette the scene is drawn in.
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

// The problems of the scene's Escape and Return, one line each: Escape clicks the Cancel or Back
// button of the window (or of the sheet or alert open over it) wherever one stands, and Return
// on a focused push or tool button clicks that button, not the window's default action or
// another button's; and that Return in the open list of a drop-down chooses the item and runs
// nothing else. What each key ran is watched rather than run: every button's click, every
// shortcut and every action of the application is taken from what it would do, so that no page
// changes and no box opens (one that opens all the same is closed and named), and the scene is
// left so. Run it last on a scene.
std::vector<std::string> keyProblems(QWidget* window);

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
