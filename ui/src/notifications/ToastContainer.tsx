import { CircleCheck, CircleX, Info, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { useNotifications, type NotificationRecord, type NotificationType } from './notificationStore';

interface TypeLook {
  Icon: LucideIcon;
  /** tint at 10 % and border at 30 % */
  surface: string;
  glyph: string;
  bar: string;
}

const LOOKS: Record<NotificationType, TypeLook> = {
  success: { Icon: CircleCheck, surface: 'bg-[#10b981]/10 border-[#10b981]/30', glyph: 'text-[#34d399]', bar: 'bg-[#10b981]' },
  error: { Icon: CircleX, surface: 'bg-[#ef4444]/10 border-[#ef4444]/30', glyph: 'text-[#f87171]', bar: 'bg-[#ef4444]' },
  warning: { Icon: TriangleAlert, surface: 'bg-[#f59e0b]/10 border-[#f59e0b]/30', glyph: 'text-[#fbbf24]', bar: 'bg-[#f59e0b]' },
  info: { Icon: Info, surface: 'bg-[#3b82f6]/10 border-[#3b82f6]/30', glyph: 'text-[#60a5fa]', bar: 'bg-[#3b82f6]' },
};

function ToastCard({ record, onClose }: { record: NotificationRecord; onClose: () => void }) {
  const look = LOOKS[record.type];
  const run = (operation: () => void) => () => {
    operation();
    onClose();
  };
  return (
    <div
      role="status"
      data-testid={`toast.${record.type}`}
      className={`kvn-toast-in relative w-[min(420px,calc(100vw-32px))] min-w-[320px] overflow-hidden rounded-xl border shadow-2xl shadow-black/50 backdrop-blur-xl ${look.surface}`}
    >
      <div className="flex items-start gap-3 p-3.5 pr-10">
        <look.Icon size={20} className={`mt-px shrink-0 ${look.glyph}`} />
        <div className="min-w-0 flex-1">
          <div className="text-sm font-semibold text-white" data-testid="toast.title">
            {record.title}
          </div>
          {record.message !== undefined && record.message !== '' && (
            <div className="mt-0.5 break-words text-xs text-slate-400" data-testid="toast.message">
              {record.message}
            </div>
          )}
          {(record.action ?? record.secondaryAction) && (
            <div className="mt-2.5 flex gap-2">
              {record.action && (
                <button type="button" className="rounded-md bg-blue-600 px-2.5 py-1 text-xs font-medium text-white hover:bg-blue-500" onClick={run(record.action.onClick)}>
                  {record.action.label}
                </button>
              )}
              {record.secondaryAction && (
                <button
                  type="button"
                  className="rounded-md border border-white/15 px-2.5 py-1 text-xs font-medium text-slate-200 hover:bg-white/5"
                  onClick={run(record.secondaryAction.onClick)}
                >
                  {record.secondaryAction.label}
                </button>
              )}
            </div>
          )}
        </div>
      </div>
      <button
        type="button"
        aria-label="닫기"
        data-testid="toast.close"
        className="absolute right-2.5 top-2.5 rounded p-1 text-white opacity-50 transition-opacity hover:opacity-100"
        onClick={onClose}
      >
        <X size={14} />
      </button>
      {record.duration > 0 && (
        <div className="absolute inset-x-0 bottom-0 h-0.5 bg-white/5">
          <div className={`kvn-toast-bar h-full opacity-50 ${look.bar}`} style={{ animationDuration: `${record.duration}ms` }} />
        </div>
      )}
    </div>
  );
}

export function ToastContainer() {
  const notifications = useNotifications((s) => s.notifications);
  const remove = useNotifications((s) => s.removeNotification);
  if (notifications.length === 0) return null;
  return (
    <div className="fixed right-4 top-14 z-[90] flex flex-col gap-2" data-testid="toasts">
      {notifications.map((record) => (
        <ToastCard key={record.id} record={record} onClose={() => remove(record.id)} />
      ))}
    </div>
  );
}
