import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

export type Accent = 'emerald' | 'blue' | 'violet';

const ACCENTS: Record<Accent, { tile: string; glow: string }> = {
  emerald: { tile: 'bg-emerald-500/15 text-emerald-400 ring-emerald-500/30', glow: 'from-emerald-500/60' },
  blue: { tile: 'bg-blue-500/15 text-blue-400 ring-blue-500/30', glow: 'from-blue-500/60' },
  violet: { tile: 'bg-violet-500/15 text-violet-400 ring-violet-500/30', glow: 'from-violet-500/60' },
};

export interface CardProps {
  accent: Accent;
  Icon: LucideIcon;
  title: string;
  subtitle: string;
  badge?: ReactNode;
  children: ReactNode;
  className?: string;
  testId: string;
}

/** The glass card shared by the home screen: accent line on top, glyph tile, title and subtitle. */
export function Card({ accent, Icon, title, subtitle, badge, children, className, testId }: CardProps) {
  const look = ACCENTS[accent];
  return (
    <section
      data-testid={testId}
      className={`relative overflow-hidden rounded-2xl border border-white/[0.07] bg-slate-900/50 p-5 shadow-xl shadow-black/20 backdrop-blur ${className ?? ''}`}
    >
      <div className={`pointer-events-none absolute inset-x-0 top-0 h-px bg-gradient-to-r ${look.glow} via-transparent to-transparent`} />
      <header className="flex items-start gap-3">
        <div className={`flex size-10 shrink-0 items-center justify-center rounded-xl ring-1 ${look.tile}`}>
          <Icon size={19} />
        </div>
        <div className="min-w-0 flex-1">
          <h2 className="text-[15px] font-semibold text-slate-50">{title}</h2>
          <p className="mt-0.5 text-xs text-slate-400">{subtitle}</p>
        </div>
        {badge}
      </header>
      <div className="mt-5">{children}</div>
    </section>
  );
}

export function FieldLabel({ children, htmlFor }: { children: ReactNode; htmlFor?: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-1.5 block text-xs font-medium text-slate-400">
      {children}
    </label>
  );
}
