// The application library; the main window lands here.
namespace kobarun {
void appLibraryAnchor() {}
}  // namespace kobarun
