// The settings view; its categories and rows are built with the settings screen.
export default function SettingsScreen() {
  return (
    <div className="mx-auto max-w-[72rem]" data-testid="settings">
      <h1 className="text-xl font-semibold text-slate-50">설정</h1>
    </div>
  );
}
